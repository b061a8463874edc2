// The players' set-up that the windowed program remembers between runs:
// where it comes from at the start, where it goes at the end, and a safe
// way to replace that file.
#ifndef I_CONFIG_H
#define I_CONFIG_H

#include <stddef.h>

// The set-up this run starts with, as the text of a set-up file: the
// hosting machine's set-up on a joining machine, else the script's "setup"
// lines when it has any, else the contents of the set-up file (an unreadable
// one, or one that is no regular file, costs one line on stderr; zero bytes
// in it read as '?'; of a file longer than 64 KB the whole lines within its
// first 64 KB are read, and stderr says so), or a first run's set-up when
// there is no file yet (worm 1 on the Left and Right arrows against worm 2,
// a computer worm of strength 2; one line on stderr). *origin names where
// it came from, for messages. Null when the run starts with the game's own
// set-up: a headless run without set-up lines in its script (it starts the
// same way every time), --no-config, or a file that cannot be read.
const char *I_ConfigText(const char **origin);

// The set-up file at path as it is now, read as I_ConfigText reads it, for
// a rewrite that keeps what a person wrote in it: "" when there is none.
// Null when something is in its place that cannot be read or is no regular
// file, with why in *fault; nothing is printed.
const char *I_ConfigFileText(const char *path, const char **fault);

// Set-up lines (as in a set-up file) the title takes at a pass of its worm
// selection, given the set-up as it stands (the text of a set-up file): in
// an online session, a worm given to a machine that joined, or keys that
// part the worms of two machines; every machine gets the same lines at the
// same pass. Null when nothing changes, and always when not online.
const char *I_SetupChanges(const char *current);

// Path of the set-up file, written at the end of a run:
// $XDG_CONFIG_HOME/kivo/setup.cfg, else ~/.config/kivo/setup.cfg. Null
// when this run keeps no set-up: headless, --no-config, a script that
// brings its own set-up, no home folder to keep it in, or a file that could
// not be read at the start (a folder, a named pipe or a device in its place
// is left as it is, and the run costs one line on stderr about it).
const char *I_ConfigFile(void);

// Replaces the file at path with text in one step: the text goes to a
// temporary file beside it, which is then renamed over the old one, so a
// crash while writing leaves the old file whole. A symbolic link at path
// stays; the file it leads to is replaced. Missing folders on the way are
// created, the old file's permissions kept, and temporary files that runs
// cut short left there over a minute ago are removed. 0 on success; -1
// with errno set on failure.
int I_ReplaceFile(const char *path, const char *text);
// The same for size bytes of any kind (a picture, say), into a folder that
// must exist: a reader never finds the file half written.
int I_ReplaceFileData(const char *path, const void *data, size_t size);

#endif
