// The file in which the windowed program remembers the players' set-up
// between runs, and a safe way to replace it.
#ifndef I_CONFIG_H
#define I_CONFIG_H

// Path of the set-up file: $XDG_CONFIG_HOME/kivo/setup.cfg, else
// ~/.config/kivo/setup.cfg. Null when this run keeps no set-up: a headless
// run (which starts the same way every time), --no-config, or no home
// folder to keep it in.
const char *I_ConfigFile(void);

// Replaces the file at path with text in one step: the text goes to a
// temporary file beside it, which is then renamed over the old one, so a
// crash while writing leaves the old file whole. Missing folders on the way
// are created. 0 on success; -1 with errno set on failure.
int I_ReplaceFile(const char *path, const char *text);

#endif
