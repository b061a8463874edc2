// Key positions of the machine's keyboard (SDL scancodes, which number keys
// by where they sit, not by what the layout prints on them) turned into the
// bytes a PC keyboard controller delivers in scan code set 1.
#ifndef I_KEYMAP_H
#define I_KEYMAP_H

// One key: its SDL scancode and its code in the game's key table (the set 1
// make code, plus 128 for keys sent behind the 0xE0 prefix).
struct KeyMapEntry {
    int sdl_scancode;
    int code;
};

extern const KeyMapEntry keymap[];
extern const int keymap_count;

// Writes the controller bytes for a key going down (down != 0) or up into
// out (room for 8) and returns their count; 0 for keys the PC keyboard does
// not have.
int keymap_bytes(int sdl_scancode, int down, unsigned char *out);

// The SDL scancode of a key named by its position as the browser does
// (KeyboardEvent.code, e.g. "KeyA", "ArrowLeft"); 0 for names of keys the PC
// keyboard does not have.
int keymap_scancode_of_position(const char *name);

// The SDL scancode of the key with key table code `code`; 0 for codes no
// key of the map has.
int keymap_scancode_of_code(int code);

// The browser's name of a key position (KeyboardEvent.code), or null for
// scancodes the PC keyboard does not have.
const char *keymap_position_name(int sdl_scancode);

#endif
