// The FLI animation player: plays a 320x200 FLI animation (or an FLC one of
// the same size) once on the mode-0x13 screen, and the two BIOS video-mode
// calls that come with it.
#ifndef FLIPLAY_H
#define FLIPLAY_H

#include "gkit.h"

// Results of fli_once below zero. Each has its text in fli_error_message.
enum {
    FLI_ERR_NOT_FOUND = -1, // the file cannot be opened
    FLI_ERR_BAD_TYPE = -2,  // no FLI/FLC header of a 320x200x256 animation
    FLI_ERR_DAMAGED = -3,   // a frame or chunk does not hold what it claims
    FLI_ERR_SHORT = -4,     // the file ends inside its header or a frame
    FLI_ERR_NO_MEMORY = -5, // no memory for a frame's data
    FLI_ERR_NOT_MCGA = -6   // the screen is not in the 320x200 mode
};

// The player's two BIOS video-mode calls are the graphics kit's
// videomodeget (function 0Fh: the current mode) and videomodeset (function
// 00h; a mode the PC cannot show leaves the mode as it was), under the
// names the player's interface gives them.
inline int dos_get_vmode(void)
{
    return videomodeget();
}

inline void dos_set_vmode(int mode)
{
    videomodeset(mode);
}

// Opens the file and plays all its frames once on the mode-0x13 screen, with
// the colours the file sets, each frame shown for the delay in the file's
// header. Does not read the keyboard. Returns the number of frames shown (0
// or more), or one of the negative FLI_ERR_ codes. A frame that turns out to
// be broken may have been drawn in part when the error is returned.
int fli_once(const char *name);

// Ends a play in progress, for a program that ends from inside one of its
// waits: the file and frame memory are given back at once, and fli_once
// returns the frames shown so far at the end of that wait. Does nothing
// when no play is in progress.
void fli_stop(void);

// A text describing a result of fli_once.
const char *fli_error_message(int code);

#endif
