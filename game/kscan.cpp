// KSCAN: the keyboard scanner. Its interrupt routine replaces the BIOS one on
// vector 9 and keeps the up/down state of every scan code in `keys`.
#include "kscan.h"

#include "i_keyboard.h"
#include "i_system.h"

static const int KEYBOARD_VECTOR = 9;
static const unsigned short KBD_DATA_PORT = 0x60;
static const unsigned short PIC_COMMAND_PORT = 0x20;
static const unsigned char END_OF_INTERRUPT = 0x20;
static const unsigned char EXTENDED_PREFIX = 0xE0;
// 0xE0 0x2A: the fake left shift some keyboards send around extended keys.
static const int FAKE_SHIFT = 170;

volatile unsigned char keys[256];
static unsigned char e0flag;
static I_InterruptHandler oldhandler;

static void handler(void)
{
    unsigned char byte = I_InByte(KBD_DATA_PORT);
    if (byte == EXTENDED_PREFIX) {
        e0flag = 128;
    } else {
        unsigned char code = (unsigned char)((byte & 0x7F) + e0flag);
        keys[code] = (byte & 0x80) ? 0 : 1;
        e0flag = 0;
    }
    I_OutByte(PIC_COMMAND_PORT, END_OF_INTERRUPT);
}

void InitKScanner(void)
{
    oldhandler = I_GetVector(KEYBOARD_VECTOR);
    I_SetVector(KEYBOARD_VECTOR, handler);
}

void CloseKScanner(void)
{
    I_SetVector(KEYBOARD_VECTOR, oldhandler);
}

int IsKeyDown(int keycode)
{
    return keys[keycode];
}

int ReturnKey(void)
{
    for (;;) {
        for (int i = 255; i >= 0; i--) {
            if (keys[i] == 1 && i != FAKE_SHIFT) {
                while (keys[i] != 0)
                    I_Idle();
                return i;
            }
        }
        I_Idle();
    }
}

// Key names: codes 0 to 88 in order, then the extended keys. Codes not
// listed have no name. The names of the three letters of the Nordic keyboard
// are single code page 437 bytes.
static const char *const names_0_to_88[89] = {
    nullptr, "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "+", "Apostrophe",
    "Backspace", "Tab",
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "\x8F", "?", "Enter", "Left Ctrl",
    "A", "S", "D", "F", "G", "H", "J", "K", "L", "\x99", "\x8E", "", "Left shift", "<",
    "Z", "X", "C", "V", "B", "N", "M", ",", ".", "-", "Right shift", "* (pad)", "Alt",
    "Space", "Caps Lock",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Num Lock", "Scroll Lock",
    "7 (pad)", "8 (pad)", "9 (pad)", "- (pad)", "4 (pad)", "5 (pad)", "6 (pad)", "+ (pad)",
    "1 (pad)", "2 (pad)", "3 (pad)", "0 (pad)", ", (pad)", "SysRq", nullptr, nullptr,
    "F11", "F12"};

static const struct {
    int code;
    const char *name;
} extended_names[] = {
    {156, "Enter (pad)"}, {157, "Right Ctrl"}, {181, "/ (pad)"},    {183, "PrtScr"},
    {184, "Alt Gr"},      {199, "Home"},       {200, "Up arrow"},   {201, "Page Up"},
    {203, "Left arrow"},  {205, "Right arrow"}, {207, "End"},       {208, "Down arrow"},
    {210, "Insert"},      {211, "Delete"},
    // Game controllers: codes that no keyboard sends. Per pad the d-pad's
    // left and right, the left and right shoulder buttons, A and B.
    {240, "1 L<"}, {241, "1 R>"}, {242, "1 LB"}, {243, "1 RB"}, {244, "1 A"}, {245, "1 B"},
    {246, "2 L<"}, {247, "2 R>"}, {248, "2 LB"}, {249, "2 RB"}, {250, "2 A"}, {251, "2 B"},
    {129, "3 L<"}, {130, "3 R>"}, {131, "3 LB"}, {132, "3 RB"}, {133, "3 A"}, {134, "3 B"},
    {135, "4 L<"}, {136, "4 R>"}, {137, "4 LB"}, {138, "4 RB"}, {139, "4 A"}, {140, "4 B"},
};

const char *GetAscii(int code)
{
    if (code >= 0 && code < 89)
        return names_0_to_88[code];
    for (const auto &e : extended_names)
        if (e.code == code)
            return e.name;
    return nullptr;
}

// Short forms of the names longer than SHORT_NAME_LENGTH characters, for the
// title's band, where a column holds five characters.
static const struct {
    int code;
    const char *name;
} short_names[] = {
    {13, "'"},      {14, "BkSp"},   {29, "LCtrl"},  {42, "LShft"},  {54, "RShft"},
    {55, "Pad*"},   {58, "Caps"},   {69, "NumLk"},  {70, "ScrLk"},  {71, "Pad7"},
    {72, "Pad8"},   {73, "Pad9"},   {74, "Pad-"},   {75, "Pad4"},   {76, "Pad5"},
    {77, "Pad6"},   {78, "Pad+"},   {79, "Pad1"},   {80, "Pad2"},   {81, "Pad3"},
    {82, "Pad0"},   {83, "Pad,"},   {156, "PdEnt"}, {157, "RCtrl"}, {181, "Pad/"},
    {183, "PrtSc"}, {184, "AltGr"}, {200, "Up"},    {201, "PgUp"},  {203, "Left"},
    {205, "Right"}, {208, "Down"},  {210, "Ins"},   {211, "Del"},
};

const char *GetShortAscii(int code)
{
    for (const auto &e : short_names)
        if (e.code == code)
            return e.name;
    return GetAscii(code);
}
