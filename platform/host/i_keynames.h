// Inside the platform: key names of the keyboard layout in use
// (i_keynames.cpp). The game never includes this header.
#ifndef I_KEYNAMES_H
#define I_KEYNAMES_H

// The name shown for a key whose layout types `character` (a Unicode code
// point), written into out (room for 4): see I_KeyLayoutName. Returns 0
// when the font cannot show that character.
int keynames_of_character(long character, char *out);

#endif
