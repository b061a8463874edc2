// Data files: opened for reading without ever waiting, and only when they
// are regular files.
#ifndef I_FILE_H
#define I_FILE_H

#include <stdio.h>

// Opens the file for reading in binary. A named pipe, a device or a
// directory counts as no file at all: it is never opened in a way that could
// wait for a writer, and null comes back as for a missing file.
FILE *I_OpenDataFile(const char *name);

#endif
