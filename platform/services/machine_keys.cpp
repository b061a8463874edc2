// The machine's key changes to keyboard controller bytes, spaced so that the game's
// polling loops see every one.
#include "machine_keys.h"

#include <stdint.h>

#include <map>
#include <set>

#include "i_key_input.h"
#include "i_keymap.h"
#include "i_timer.h"

// A key's changes reach the game at least KEY_MIN_RETRACES apart (50 ms at
// 60 Hz), so that a tap shorter than that is still seen down, and a quick
// double tap seen twice, by loops that poll the key table every frame or two.
static const uint64_t KEY_MIN_RETRACES = 3;

// Retrace from which each key's next change may arrive, by key.
static std::map<int, uint64_t> key_next_retrace;
// Scancodes held down as far as the game has been told.
static std::set<int> held;

void machine_key_schedule(int key, const unsigned char *bytes, int count)
{
    uint64_t at = I_RetraceCount() + 1;
    auto next = key_next_retrace.find(key);
    if (next != key_next_retrace.end() && next->second > at)
        at = next->second;
    if (count)
        keyboard_schedule_bytes(at, bytes, count);
    key_next_retrace[key] = at + KEY_MIN_RETRACES;
}

void machine_key_change(int sdl_scancode, int down)
{
    if (!down && !held.count(sdl_scancode))
        return;
    unsigned char bytes[8];
    machine_key_schedule(sdl_scancode, bytes, keymap_bytes(sdl_scancode, down, bytes));
    if (down)
        held.insert(sdl_scancode);
    else
        held.erase(sdl_scancode);
}

void machine_keys_release(void)
{
    std::set<int> keys = held;
    for (int scancode : keys)
        machine_key_change(scancode, 0);
}
