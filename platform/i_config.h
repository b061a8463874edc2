// The players' set-up that the windowed program remembers between runs:
// where it comes from at the start, where it goes at the end, and a safe
// way to replace that file.
#ifndef I_CONFIG_H
#define I_CONFIG_H

// The set-up this run starts with, as the text of a set-up file: the
// script's "setup" lines when it has any, else the contents of the set-up
// file (zero bytes in it read as '?'), or a first run's set-up when there is
// no file yet (worm 1 on the Left and Right arrows against worm 2, a
// computer worm of strength 2); either of these costs one line on stderr.
// *origin names where it came from, for messages. Null when the run starts
// with the game's own set-up: a headless run without set-up lines in its
// script (it starts the same way every time), --no-config, or a file that
// cannot be read.
const char *I_ConfigText(const char **origin);

// Path of the set-up file, written at the end of a run:
// $XDG_CONFIG_HOME/kivo/setup.cfg, else ~/.config/kivo/setup.cfg. Null
// when this run keeps no set-up: headless, --no-config, a script that
// brings its own set-up, or no home folder to keep it in.
const char *I_ConfigFile(void);

// Replaces the file at path with text in one step: the text goes to a
// temporary file beside it, which is then renamed over the old one, so a
// crash while writing leaves the old file whole. Missing folders on the way
// are created. 0 on success; -1 with errno set on failure.
int I_ReplaceFile(const char *path, const char *text);

#endif
