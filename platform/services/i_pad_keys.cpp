// Game controllers' buttons as keys (see i_pad_keys.h).
#include "i_pad_keys.h"

#include "machine_keys.h"
#include "i_key_input.h"

// Key code of each pad's first button.
static const int pad_first_code[PAD_COUNT] = {128 + 0x70, 128 + 0x76, 128 + 0x01, 128 + 0x07};

void pad_button_change(int pad, int button, int down)
{
    int code = pad_first_code[pad] + button;
    unsigned char bytes[2];
    machine_key_schedule(GAMEPAD_KEY_BASE + code, bytes, keyboard_code_bytes(code, down, bytes));
}
