// Keys of the host keyboard, as a windowed backend receives them, on their
// way to the keyboard controller: each change is sent as set 1 bytes at a
// retrace boundary, and the keys held are remembered so that they can be
// let go when the window or page loses the focus.
#ifndef I_HOSTKEYS_H
#define I_HOSTKEYS_H

// A host key (SDL scancode) went down (down != 0) or up. A release of a key
// the game has not seen go down is ignored.
void I_HostKey(int sdl_scancode, int down);

// Lets go of every key held, as when the focus is lost.
void I_ReleaseHostKeys(void);

#endif
