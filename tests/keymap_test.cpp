// The machine's key positions (SDL scancodes) to PC scan code set 1 bytes.
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "i_keymap.h"
#include "kscan.h"

// Runs keymap_bytes for one key change and returns only the bytes it wrote. The eight-byte buffer
// has room for the longest sequence checked here, the six bytes of Pause.
static std::vector<unsigned char> bytes_of(int scancode, int down)
{
    unsigned char out[8];
    int n = keymap_bytes(scancode, down, out);
    return std::vector<unsigned char>(out, out + n);
}

// Every key that has a name in the game's key table, by the position on a
// 105-key keyboard that sends it.
TEST(KeyMap, EveryNamedKeyComesFromItsPosition)
{
    // One row per position: the SDL scancode of the key and the key-table code the game names it
    // by.
    struct Case {
        SDL_Scancode scancode;
        int code;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 1},        {SDL_SCANCODE_1, 2},
        {SDL_SCANCODE_2, 3},             {SDL_SCANCODE_3, 4},
        {SDL_SCANCODE_4, 5},             {SDL_SCANCODE_5, 6},
        {SDL_SCANCODE_6, 7},             {SDL_SCANCODE_7, 8},
        {SDL_SCANCODE_8, 9},             {SDL_SCANCODE_9, 10},
        {SDL_SCANCODE_0, 11},            {SDL_SCANCODE_MINUS, 12},
        {SDL_SCANCODE_EQUALS, 13},       {SDL_SCANCODE_BACKSPACE, 14},
        {SDL_SCANCODE_TAB, 15},          {SDL_SCANCODE_Q, 16},
        {SDL_SCANCODE_W, 17},            {SDL_SCANCODE_E, 18},
        {SDL_SCANCODE_R, 19},            {SDL_SCANCODE_T, 20},
        {SDL_SCANCODE_Y, 21},            {SDL_SCANCODE_U, 22},
        {SDL_SCANCODE_I, 23},            {SDL_SCANCODE_O, 24},
        {SDL_SCANCODE_P, 25},            {SDL_SCANCODE_LEFTBRACKET, 26},
        {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},
        {SDL_SCANCODE_LCTRL, 29},        {SDL_SCANCODE_A, 30},
        {SDL_SCANCODE_S, 31},            {SDL_SCANCODE_D, 32},
        {SDL_SCANCODE_F, 33},            {SDL_SCANCODE_G, 34},
        {SDL_SCANCODE_H, 35},            {SDL_SCANCODE_J, 36},
        {SDL_SCANCODE_K, 37},            {SDL_SCANCODE_L, 38},
        {SDL_SCANCODE_SEMICOLON, 39},    {SDL_SCANCODE_APOSTROPHE, 40},
        {SDL_SCANCODE_GRAVE, 41},        {SDL_SCANCODE_LSHIFT, 42},
        {SDL_SCANCODE_BACKSLASH, 43},    {SDL_SCANCODE_NONUSHASH, 43},
        {SDL_SCANCODE_Z, 44},            {SDL_SCANCODE_X, 45},
        {SDL_SCANCODE_C, 46},            {SDL_SCANCODE_V, 47},
        {SDL_SCANCODE_B, 48},            {SDL_SCANCODE_N, 49},
        {SDL_SCANCODE_M, 50},            {SDL_SCANCODE_COMMA, 51},
        {SDL_SCANCODE_PERIOD, 52},       {SDL_SCANCODE_SLASH, 53},
        {SDL_SCANCODE_RSHIFT, 54},       {SDL_SCANCODE_KP_MULTIPLY, 55},
        {SDL_SCANCODE_LALT, 56},         {SDL_SCANCODE_SPACE, 57},
        {SDL_SCANCODE_CAPSLOCK, 58},     {SDL_SCANCODE_F1, 59},
        {SDL_SCANCODE_F2, 60},           {SDL_SCANCODE_F3, 61},
        {SDL_SCANCODE_F4, 62},           {SDL_SCANCODE_F5, 63},
        {SDL_SCANCODE_F6, 64},           {SDL_SCANCODE_F7, 65},
        {SDL_SCANCODE_F8, 66},           {SDL_SCANCODE_F9, 67},
        {SDL_SCANCODE_F10, 68},          {SDL_SCANCODE_NUMLOCKCLEAR, 69},
        {SDL_SCANCODE_SCROLLLOCK, 70},   {SDL_SCANCODE_KP_7, 71},
        {SDL_SCANCODE_KP_8, 72},         {SDL_SCANCODE_KP_9, 73},
        {SDL_SCANCODE_KP_MINUS, 74},     {SDL_SCANCODE_KP_4, 75},
        {SDL_SCANCODE_KP_5, 76},         {SDL_SCANCODE_KP_6, 77},
        {SDL_SCANCODE_KP_PLUS, 78},      {SDL_SCANCODE_KP_1, 79},
        {SDL_SCANCODE_KP_2, 80},         {SDL_SCANCODE_KP_3, 81},
        {SDL_SCANCODE_KP_0, 82},         {SDL_SCANCODE_KP_PERIOD, 83},
        {SDL_SCANCODE_SYSREQ, 84},       {SDL_SCANCODE_F11, 87},
        {SDL_SCANCODE_F12, 88},          {SDL_SCANCODE_KP_ENTER, 156},
        {SDL_SCANCODE_RCTRL, 157},       {SDL_SCANCODE_KP_DIVIDE, 181},
        {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_RALT, 184},
        {SDL_SCANCODE_HOME, 199},        {SDL_SCANCODE_UP, 200},
        {SDL_SCANCODE_PAGEUP, 201},      {SDL_SCANCODE_LEFT, 203},
        {SDL_SCANCODE_RIGHT, 205},       {SDL_SCANCODE_END, 207},
        {SDL_SCANCODE_DOWN, 208},        {SDL_SCANCODE_INSERT, 210},
        {SDL_SCANCODE_DELETE, 211},
    };
    // Codes reached by some row of the table. After the loop they are checked against every code
    // the game can name.
    std::set<int> covered;
    for (const Case &c : cases) {
        std::vector<unsigned char> make, brk;
        // Every row builds its expected bytes from the code in the same way. A code of 128 or more
        // is an extended key, sent as 0xE0 and then its low seven bits, and a release sets bit 7
        // of the last byte. Keypad Enter, 156, gives E0 1C on press and E0 9C on release.
        if (c.code >= 128) {
            make.push_back(0xE0);
            brk.push_back(0xE0);
        }
        make.push_back(c.code & 0x7F);
        brk.push_back((c.code & 0x7F) | 0x80);
        // Print Screen, 183, also wraps its pair in a shift sequence: E0 2A E0 37 on press and E0
        // B7 E0 AA on release.
        if (c.scancode == SDL_SCANCODE_PRINTSCREEN) {
            make.insert(make.begin(), {0xE0, 0x2A});
            brk.insert(brk.end(), {0xE0, 0xAA});
        }
        EXPECT_EQ(bytes_of(c.scancode, 1), make) << "scancode " << c.scancode;
        EXPECT_EQ(bytes_of(c.scancode, 0), brk) << "scancode " << c.scancode;
        covered.insert(c.code);
    }
    // The table above reaches every key the game can name; the game
    // controllers' buttons are named with codes that no key sends.
    std::set<int> sent;
    // Every code that some entry of the map can send, so the pad codes can be shown to be out of
    // reach.
    for (int i = 0; i < keymap_count; i++)
        sent.insert(keymap[i].code);
    // Codes 240 to 251 and 129 to 140 are left to the controllers and no key may send them. Any
    // other code for which GetAscii returns a name must appear among the rows above.
    for (int code = 0; code < 256; code++) {
        bool pad_button = (code >= 240 && code <= 251) || (code >= 129 && code <= 140);
        if (pad_button) {
            EXPECT_FALSE(sent.count(code)) << "a key sends pad code " << code;
        } else if (GetAscii(code)) {
            EXPECT_TRUE(covered.count(code)) << "no key sends named code " << code;
        }
    }
}

// Pause has no release bytes. Its six-byte sequence already carries a press half and a release
// half, so a key-up gives an empty vector.
TEST(KeyMap, PauseSendsItsWholeSequenceOnPressOnly)
{
    EXPECT_EQ(bytes_of(SDL_SCANCODE_PAUSE, 1),
              (std::vector<unsigned char>{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
    EXPECT_EQ(bytes_of(SDL_SCANCODE_PAUSE, 0), std::vector<unsigned char>{});
}

TEST(KeyMap, KeysThePcKeyboardLacksSendNothing)
{
    // Positions with no entry in the map give zero bytes, whether the position is unknown, beyond
    // F12 or a mode key.
    for (SDL_Scancode s : {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_F13, SDL_SCANCODE_AC_BACK,
                           SDL_SCANCODE_MODE})
        EXPECT_EQ(bytes_of(s, 1), std::vector<unsigned char>{}) << s;
}

// Each SDL position may appear only once, so a lookup never depends on table order. Every code
// must fit in one byte and must not be 0, and 128 is ruled out because it would encode as 0xE0
// followed by 0x00.
TEST(KeyMap, EachPositionHasOneEntry)
{
    std::set<int> seen;
    for (int i = 0; i < keymap_count; i++) {
        EXPECT_TRUE(seen.insert(keymap[i].sdl_scancode).second) << keymap[i].sdl_scancode;
        EXPECT_GT(keymap[i].code, 0);
        EXPECT_LT(keymap[i].code, 256);
        EXPECT_NE(keymap[i].code, 128); // a lone 0xE0 0x00 is no key
    }
}

// The browser names keys by position (KeyboardEvent.code); each name leads
// to the same controller bytes as the native program's key at that place.
TEST(KeyMap, BrowserKeyPositionsGiveTheSameBytes)
{
    // Names are matched exactly. "keya" and the empty string give no bytes, just like "Fn", and
    // "IntlBackslash" and "Backslash" lead to different keys.
    struct Case {
        const char *name;
        std::vector<unsigned char> make;
    } cases[] = {
        {"KeyA", {0x1E}},           {"Digit0", {0x0B}},         {"Space", {0x39}},
        {"Enter", {0x1C}},          {"NumpadEnter", {0xE0, 0x1C}}, {"ArrowLeft", {0xE0, 0x4B}},
        {"ArrowDown", {0xE0, 0x50}}, {"ControlRight", {0xE0, 0x1D}}, {"IntlBackslash", {0x56}},
        {"Backslash", {0x2B}},      {"F12", {0x58}},
        {"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
        {"Fn", {}},                 {"", {}},                   {"keya", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bytes_of(keymap_scancode_of_position(c.name), 1), c.make) << c.name;
}

// Every key of the table can be reached from the browser, apart from the two
// the browser reports under another key's name (SysRq is Print Screen with
// Alt; the ISO hash key is "Backslash").
TEST(KeyMap, EveryTableKeyHasABrowserName)
{
    // Each name must lead to a key that sends bytes, and no two names may lead to the same key.
    // The loop after it then requires every table position to be among those reached, apart from
    // the two named above.
    static const char *const names[] = {
        "Escape", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7",
        "Digit8", "Digit9", "Digit0", "Minus", "Equal", "Backspace", "Tab", "KeyQ", "KeyW",
        "KeyE", "KeyR", "KeyT", "KeyY", "KeyU", "KeyI", "KeyO", "KeyP", "BracketLeft",
        "BracketRight", "Enter", "ControlLeft", "KeyA", "KeyS", "KeyD", "KeyF", "KeyG", "KeyH",
        "KeyJ", "KeyK", "KeyL", "Semicolon", "Quote", "Backquote", "ShiftLeft", "Backslash",
        "KeyZ", "KeyX", "KeyC", "KeyV", "KeyB", "KeyN", "KeyM", "Comma", "Period", "Slash",
        "ShiftRight", "NumpadMultiply", "AltLeft", "Space", "CapsLock", "F1", "F2", "F3", "F4",
        "F5", "F6", "F7", "F8", "F9", "F10", "NumLock", "ScrollLock", "Numpad7", "Numpad8",
        "Numpad9", "NumpadSubtract", "Numpad4", "Numpad5", "Numpad6", "NumpadAdd", "Numpad1",
        "Numpad2", "Numpad3", "Numpad0", "NumpadDecimal", "IntlBackslash", "F11", "F12",
        "NumpadEqual", "IntlRo", "IntlYen", "NumpadEnter", "ControlRight", "AudioVolumeMute",
        "AudioVolumeDown", "AudioVolumeUp", "NumpadDivide", "PrintScreen", "AltRight", "Home",
        "ArrowUp", "PageUp", "ArrowLeft", "ArrowRight", "End", "ArrowDown", "PageDown",
        "Insert", "Delete", "MetaLeft", "MetaRight", "ContextMenu"};
    std::set<int> reached;
    for (const char *name : names) {
        int scancode = keymap_scancode_of_position(name);
        EXPECT_FALSE(bytes_of(scancode, 1).empty()) << name;
        EXPECT_TRUE(reached.insert(scancode).second) << name << " shares a key";
    }
    for (int i = 0; i < keymap_count; i++) {
        int s = keymap[i].sdl_scancode;
        if (s != SDL_SCANCODE_SYSREQ && s != SDL_SCANCODE_NONUSHASH) {
            EXPECT_TRUE(reached.count(s)) << "no browser name for scancode " << s;
        }
    }
}
