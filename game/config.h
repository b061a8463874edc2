// CONFIG: the players' set-up remembered between runs: which worms are
// enabled, their keys, and the four options, as "name = value" lines in a
// small text file.
#ifndef CONFIG_H
#define CONFIG_H

// Takes the set-up from text, the contents of a set-up file, into the worm
// records and the Options menu's choices, where the players' set-up is kept
// (the front end hands the options to each match in game_settings). Every
// line that is malformed, unknown or out of range is dropped on its own and
// the others are taken; dropped lines cost one line on the standard error
// stream, which names origin (where the text came from).
void load_config(const char *text, const char *origin);

// Writes the current set-up to the file at path, replacing the old one in
// one step. What a person wrote in the old file (comments, lines the
// program does not know) stays; each setting's line gets its value in
// place. A failure costs one line on the standard error stream.
void save_config(const char *path);

// The set-up as it stands, as the text of a set-up file.
const char *current_setup(void);

#endif
