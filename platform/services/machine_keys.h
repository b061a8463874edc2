// Keys of the machine's keyboard, as a window or page receives them, on their
// way to the keyboard controller: each change is sent as set 1 bytes at a
// retrace boundary, and the keys held are remembered so that they can be let
// go when the window or page loses the focus.
#ifndef MACHINE_KEYS_H
#define MACHINE_KEYS_H

// Schedules the bytes of one change of a key for the next retrace, but no
// sooner than a few retraces after that key's last change, so that a quick
// tap is still seen. key names the key: an SDL scancode, or another number
// of the caller's above them (a game controller's button).
void machine_key_schedule(int key, const unsigned char *bytes, int count);

// A key of the machine's (SDL scancode) went down (down != 0) or up. A release of a key
// the game has not seen go down is ignored.
void machine_key_change(int sdl_scancode, int down);

// Lets go of every key held, as when the focus is lost.
void machine_keys_release(void);

#endif
