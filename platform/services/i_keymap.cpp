// SDL scancode to PC scan code set 1.
#include "i_keymap.h"

#include <SDL_scancode.h>

#include <string.h>

#include "i_key_input.h"

// Codes >= 128 are sent as 0xE0 followed by code - 128.
const KeyMapEntry keymap[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_NONUSHASH, 43}, // the same key on ISO keyboards
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_KP_7, 71},
    {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_SYSREQ, 84},
    {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_KP_EQUALS, 89},
    {SDL_SCANCODE_INTERNATIONAL1, 115},
    {SDL_SCANCODE_INTERNATIONAL3, 125},
    {SDL_SCANCODE_KP_ENTER, 128 + 28},
    {SDL_SCANCODE_RCTRL, 128 + 29},
    {SDL_SCANCODE_MUTE, 128 + 32},
    {SDL_SCANCODE_VOLUMEDOWN, 128 + 46},
    {SDL_SCANCODE_VOLUMEUP, 128 + 48},
    {SDL_SCANCODE_KP_DIVIDE, 128 + 53},
    {SDL_SCANCODE_PRINTSCREEN, 128 + 55},
    {SDL_SCANCODE_RALT, 128 + 56},
    {SDL_SCANCODE_HOME, 128 + 71},
    {SDL_SCANCODE_UP, 128 + 72},
    {SDL_SCANCODE_PAGEUP, 128 + 73},
    {SDL_SCANCODE_LEFT, 128 + 75},
    {SDL_SCANCODE_RIGHT, 128 + 77},
    {SDL_SCANCODE_END, 128 + 79},
    {SDL_SCANCODE_DOWN, 128 + 80},
    {SDL_SCANCODE_PAGEDOWN, 128 + 81},
    {SDL_SCANCODE_INSERT, 128 + 82},
    {SDL_SCANCODE_DELETE, 128 + 83},
    {SDL_SCANCODE_LGUI, 128 + 91},
    {SDL_SCANCODE_RGUI, 128 + 92},
    {SDL_SCANCODE_APPLICATION, 128 + 93},
};

const int keymap_count = sizeof keymap / sizeof keymap[0];

// Searches the table in order and uses the first entry with this scancode. Scancodes it does not
// hold, and SDL_SCANCODE_UNKNOWN, give 0 and leave out untouched; Pause is the one key served
// without an entry.
int keymap_bytes(int sdl_scancode, int down, unsigned char *out)
{
    // Pause has no entry in keymap, so it must be caught before the table search, which would
    // otherwise return 0 for it.
    if (sdl_scancode == SDL_SCANCODE_PAUSE) {
        // Pause sends its whole make-and-break sequence on the way down and
        // nothing on the way up.
        static const unsigned char pause[6] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
        // A release still returns 0 rather than failing, so a caller such as machine_key_change
        // schedules no bytes for it but keeps its own bookkeeping of the key.
        if (!down)
            return 0;
        // All six bytes go out at once, so out needs room for at least six even though the key is
        // a single press.
        for (int i = 0; i < 6; i++)
            out[i] = pause[i];
        return 6;
    }
    // NONUSHASH and BACKSLASH share code 43, so either one finds its own entry and produces the
    // same bytes.
    for (int i = 0; i < keymap_count; i++) {
        if (keymap[i].sdl_scancode != sdl_scancode)
            continue;
        // n counts the bytes written so far, so the Print Screen prefix and suffix land on either
        // side of whatever keyboard_code_bytes writes for the key itself.
        int n = 0;
        if (sdl_scancode == SDL_SCANCODE_PRINTSCREEN && down) {
            // Print Screen comes with a fake left shift press before it...
            out[n++] = 0xE0;
            out[n++] = 0x2A;
        }
        // keyboard_code_bytes writes at out + n, after any prefix, and its count is added to n.
        // For Print Screen (128 + 55), the table's rule gives two bytes, so a press comes to four
        // in all, within the eight the header promises.
        n += keyboard_code_bytes(keymap[i].code, down, out + n);
        if (sdl_scancode == SDL_SCANCODE_PRINTSCREEN && !down) {
            // ...and its release after.
            out[n++] = 0xE0;
            out[n++] = 0xAA;
        }
        // The total covers the prefix, the key's own bytes and the suffix, in the order they were
        // written.
        return n;
    }
    // Nothing in the table matched: a key the PC keyboard lacks produces no bytes at all.
    return 0;
}

// KeyboardEvent.code names (the browser's key positions) of the keys above,
// by their SDL scancode: both number keys by the USB HID usage of the key's
// place, so the browser reuses the scancode table.
static const struct {
    // The browser's position name, compared exactly and case-sensitively by
    // keymap_scancode_of_position.
    const char *name;
    // The scancode it stands for. Pause is here although keymap has no entry for it; NONUSHASH and
    // SYSREQ are in keymap but have no name here.
    int sdl_scancode;
} key_position_names[] = {
    {"Escape", SDL_SCANCODE_ESCAPE}, {"Digit1", SDL_SCANCODE_1}, {"Digit2", SDL_SCANCODE_2},
    {"Digit3", SDL_SCANCODE_3}, {"Digit4", SDL_SCANCODE_4}, {"Digit5", SDL_SCANCODE_5},
    {"Digit6", SDL_SCANCODE_6}, {"Digit7", SDL_SCANCODE_7}, {"Digit8", SDL_SCANCODE_8},
    {"Digit9", SDL_SCANCODE_9}, {"Digit0", SDL_SCANCODE_0}, {"Minus", SDL_SCANCODE_MINUS},
    {"Equal", SDL_SCANCODE_EQUALS}, {"Backspace", SDL_SCANCODE_BACKSPACE},
    {"Tab", SDL_SCANCODE_TAB}, {"KeyQ", SDL_SCANCODE_Q}, {"KeyW", SDL_SCANCODE_W},
    {"KeyE", SDL_SCANCODE_E}, {"KeyR", SDL_SCANCODE_R}, {"KeyT", SDL_SCANCODE_T},
    {"KeyY", SDL_SCANCODE_Y}, {"KeyU", SDL_SCANCODE_U}, {"KeyI", SDL_SCANCODE_I},
    {"KeyO", SDL_SCANCODE_O}, {"KeyP", SDL_SCANCODE_P},
    {"BracketLeft", SDL_SCANCODE_LEFTBRACKET}, {"BracketRight", SDL_SCANCODE_RIGHTBRACKET},
    {"Enter", SDL_SCANCODE_RETURN}, {"ControlLeft", SDL_SCANCODE_LCTRL},
    {"KeyA", SDL_SCANCODE_A}, {"KeyS", SDL_SCANCODE_S}, {"KeyD", SDL_SCANCODE_D},
    {"KeyF", SDL_SCANCODE_F}, {"KeyG", SDL_SCANCODE_G}, {"KeyH", SDL_SCANCODE_H},
    {"KeyJ", SDL_SCANCODE_J}, {"KeyK", SDL_SCANCODE_K}, {"KeyL", SDL_SCANCODE_L},
    {"Semicolon", SDL_SCANCODE_SEMICOLON}, {"Quote", SDL_SCANCODE_APOSTROPHE},
    {"Backquote", SDL_SCANCODE_GRAVE}, {"ShiftLeft", SDL_SCANCODE_LSHIFT},
    {"Backslash", SDL_SCANCODE_BACKSLASH}, {"KeyZ", SDL_SCANCODE_Z}, {"KeyX", SDL_SCANCODE_X},
    {"KeyC", SDL_SCANCODE_C}, {"KeyV", SDL_SCANCODE_V}, {"KeyB", SDL_SCANCODE_B},
    {"KeyN", SDL_SCANCODE_N}, {"KeyM", SDL_SCANCODE_M}, {"Comma", SDL_SCANCODE_COMMA},
    {"Period", SDL_SCANCODE_PERIOD}, {"Slash", SDL_SCANCODE_SLASH},
    {"ShiftRight", SDL_SCANCODE_RSHIFT}, {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
    {"AltLeft", SDL_SCANCODE_LALT}, {"Space", SDL_SCANCODE_SPACE},
    {"CapsLock", SDL_SCANCODE_CAPSLOCK}, {"F1", SDL_SCANCODE_F1}, {"F2", SDL_SCANCODE_F2},
    {"F3", SDL_SCANCODE_F3}, {"F4", SDL_SCANCODE_F4}, {"F5", SDL_SCANCODE_F5},
    {"F6", SDL_SCANCODE_F6}, {"F7", SDL_SCANCODE_F7}, {"F8", SDL_SCANCODE_F8},
    {"F9", SDL_SCANCODE_F9}, {"F10", SDL_SCANCODE_F10}, {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR},
    {"ScrollLock", SDL_SCANCODE_SCROLLLOCK}, {"Numpad7", SDL_SCANCODE_KP_7},
    {"Numpad8", SDL_SCANCODE_KP_8}, {"Numpad9", SDL_SCANCODE_KP_9},
    {"NumpadSubtract", SDL_SCANCODE_KP_MINUS}, {"Numpad4", SDL_SCANCODE_KP_4},
    {"Numpad5", SDL_SCANCODE_KP_5}, {"Numpad6", SDL_SCANCODE_KP_6},
    {"NumpadAdd", SDL_SCANCODE_KP_PLUS}, {"Numpad1", SDL_SCANCODE_KP_1},
    {"Numpad2", SDL_SCANCODE_KP_2}, {"Numpad3", SDL_SCANCODE_KP_3},
    {"Numpad0", SDL_SCANCODE_KP_0}, {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD},
    {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH}, {"F11", SDL_SCANCODE_F11},
    {"F12", SDL_SCANCODE_F12}, {"NumpadEqual", SDL_SCANCODE_KP_EQUALS},
    {"IntlRo", SDL_SCANCODE_INTERNATIONAL1}, {"IntlYen", SDL_SCANCODE_INTERNATIONAL3},
    {"NumpadEnter", SDL_SCANCODE_KP_ENTER}, {"ControlRight", SDL_SCANCODE_RCTRL},
    {"AudioVolumeMute", SDL_SCANCODE_MUTE}, {"AudioVolumeDown", SDL_SCANCODE_VOLUMEDOWN},
    {"AudioVolumeUp", SDL_SCANCODE_VOLUMEUP}, {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
    {"PrintScreen", SDL_SCANCODE_PRINTSCREEN}, {"AltRight", SDL_SCANCODE_RALT},
    {"Home", SDL_SCANCODE_HOME}, {"ArrowUp", SDL_SCANCODE_UP}, {"PageUp", SDL_SCANCODE_PAGEUP},
    {"ArrowLeft", SDL_SCANCODE_LEFT}, {"ArrowRight", SDL_SCANCODE_RIGHT},
    {"End", SDL_SCANCODE_END}, {"ArrowDown", SDL_SCANCODE_DOWN},
    {"PageDown", SDL_SCANCODE_PAGEDOWN}, {"Insert", SDL_SCANCODE_INSERT},
    {"Delete", SDL_SCANCODE_DELETE}, {"MetaLeft", SDL_SCANCODE_LGUI},
    {"MetaRight", SDL_SCANCODE_RGUI}, {"ContextMenu", SDL_SCANCODE_APPLICATION},
    {"Pause", SDL_SCANCODE_PAUSE},
};

// Compares name against every entry with strcmp, so it must not be null, and "keya" finds nothing.
// The first match wins.
int keymap_scancode_of_position(const char *name)
{
    for (const auto &key : key_position_names)
        if (!strcmp(key.name, name))
            return key.sdl_scancode;
    // No name matched. The header treats this result as 0, the value SDL gives
    // SDL_SCANCODE_UNKNOWN.
    return SDL_SCANCODE_UNKNOWN;
}

// The reverse of keymap_scancode_of_position, searched in the same table order. NONUSHASH and
// SYSREQ give null here even though keymap_bytes sends bytes for them.
const char *keymap_position_name(int sdl_scancode)
{
    for (const auto &key : key_position_names)
        if (key.sdl_scancode == sdl_scancode)
            return key.name;
    return nullptr;
}

// A linear search of keymap by code; the first entry in table order wins. So 43 gives
// SDL_SCANCODE_BACKSLASH and never NONUSHASH, and no code leads to Pause, which has no entry.
int keymap_scancode_of_code(int code)
{
    for (int i = 0; i < keymap_count; i++)
        if (keymap[i].code == code)
            return keymap[i].sdl_scancode;
    // Codes that no entry holds, such as 85 or any value outside 0..255, fall through to here.
    return SDL_SCANCODE_UNKNOWN;
}
