// Inside the platform: key names of the keyboard layout in use
// (i_keynames.cpp), for the backends that learn the layout's characters.
#ifndef I_KEYNAMES_H
#define I_KEYNAMES_H

// A backend's layout_key_name for the key with key table code `code`
// (0..255) whose position the layout gives `character` (a Unicode code
// point; 0 for a key that types none): the character as UTF-8 text, or ""
// where the key types nothing worth a name (space and the control
// characters such as Enter, Tab and Esc keep the table's words). Null for
// codes out of range.
const char *keynames_layout_text(int code, long character);

#endif
