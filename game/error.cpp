// ERROR: the game's one line to the standard error stream.
#include "error.h"

#include <stdio.h>

void error(const char *str)
{
    fprintf(stderr, "%s\n", str);
}
