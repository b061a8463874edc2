// CONFIG: the players' set-up remembered between runs: which worms are
// enabled, their keys, and the four options, as "name = value" lines in a
// small text file.
#ifndef CONFIG_H
#define CONFIG_H

// Reads the set-up from the file at path into the worm records, the
// Options menu's choices and game_settings. A missing, unreadable or
// damaged file costs one line on the standard error stream and nothing
// else; every value that is malformed or out of range is dropped on its
// own and the others are taken.
void load_config(const char *path);

// Writes the current set-up to the file at path, replacing the old one in
// one step. A failure costs one line on the standard error stream.
void save_config(const char *path);

#endif
