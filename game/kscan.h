// KSCAN: the keyboard scanner. An interrupt routine on vector 9 keeps the
// up/down state of all 256 scan codes; the key names for the worm selection.
#ifndef KSCAN_H
#define KSCAN_H

// Codes in `keys` of the keys the game itself reads (the set 1 make code,
// plus 128 for the keys behind the 0xE0 prefix).
enum {
    KEY_ESC = 1,
    KEY_ENTER = 28,
    KEY_C = 46,
    KEY_SPACE = 57,
    KEY_NUM_LOCK = 69,
    KEY_UP = 200,
    KEY_LEFT = 203,
    KEY_RIGHT = 205,
    KEY_DOWN = 208
};

extern volatile unsigned char keys[256];

void InitKScanner(void);
void CloseKScanner(void);
int IsKeyDown(int keycode);
int ReturnKey(void);
const char *GetAscii(int code);
// The key's name in at most SHORT_NAME_LENGTH characters, where its name is
// longer ("Left" for "Left arrow"); the name itself otherwise.
enum { SHORT_NAME_LENGTH = 5 };
const char *GetShortAscii(int code);

#endif
