// Inside the machine: key names of the keyboard layout in use
// (i_keynames.cpp). The game never includes this header.
#ifndef I_KEYNAMES_H
#define I_KEYNAMES_H

// The name shown for a key whose layout types `character` (a Unicode code
// point), written into out (room for 4): see I_KeyLayoutName. Returns 0
// when the font cannot show that character.
int keynames_of_character(long character, char *out);

// The name shown for the key with key table code `code` (0..255) whose
// position the layout gives `character` (0 for a key that types none): the
// character's name where the font can show it, else a short form of the
// table's name where one exists; null where the table's name stands.
const char *keynames_layout_name(int code, long character);

// The SDL backend's layout_key_name: SDL knows the layout's character for
// each key position.
const char *sdl_layout_key_name(int code);

#endif
