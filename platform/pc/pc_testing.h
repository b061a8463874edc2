// What the tests of the PC look at and do that neither the game nor the
// platform needs: the display's blanking as set, dropping key bytes on
// their way, and one keyboard interrupt raised by hand. The game never
// includes this header; only tests do.
#ifndef PC_TESTING_H
#define PC_TESTING_H

// 1 while the display is shown, 0 while blanked (I_SetDisplayOn).
int video_display_on(void);

// Drops key bytes that have not reached the vector 9 routine yet: those in
// the controller and those scheduled for later retraces.
void keyboard_flush_bytes(void);

// Raises the keyboard interrupt for one byte right now, for tests of
// interrupt routines. Returns nonzero if the routine acknowledged it.
int keyboard_raise_interrupt(unsigned char byte);

#endif
