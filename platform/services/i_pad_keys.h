// Game controllers as more keys on the shared keyboard, for every backend
// that has them (the window's through SDL, the page's through the
// browser). Each controller takes a pad number, 1 to 4 (0 to 3
// here); six of its buttons (d-pad left and right, the shoulder buttons, A
// and B) send key codes that no keyboard sends, through the same path as the
// keys, so the game assigns and reads them like any key. Pads 1 and 2 use
// the codes 0xE0 0x70 to 0xE0 0x7B, pads 3 and 4 the codes 0xE0 0x01 to
// 0xE0 0x0C: set 1 leaves both ranges unused.
#ifndef I_PAD_KEYS_H
#define I_PAD_KEYS_H

static const int PAD_COUNT = 4;

// The buttons that count, in the order of their codes.
enum PadButton { PAD_LEFT, PAD_RIGHT, PAD_LB, PAD_RB, PAD_A, PAD_B, BUTTONS_PER_PAD };

// Each PadButton's number in the standard layout of game controllers (the
// browsers' "standard" mapping: 0 A, 1 B, 4 and 5 the shoulder buttons, 14
// and 15 the d-pad's left and right), by which every backend finds it.
static const int PAD_STANDARD_BUTTONS[BUTTONS_PER_PAD] = {14, 15, 4, 5, 0, 1};

// Key identities of controller buttons in the machine keys' timing
// (machine_key_schedule): the button's key code plus this (SDL scancodes
// stay below it).
static const int GAMEPAD_KEY_BASE = 0x10000;

// Button `button` of pad `pad` (0..3) went down (down != 0) or up.
void pad_button_change(int pad, int button, int down);

#endif
