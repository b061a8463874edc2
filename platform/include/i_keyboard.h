// The PC keyboard as the hardware presents it: interrupt vector 9 (IRQ 1),
// the keyboard controller's data port 0x60 and the interrupt controller's
// command port 0x20. Keys arrive as PC scan code set 1 bytes (0xE0 prefix
// for extended keys, the Pause key's E1 sequence), one interrupt per byte,
// delivered at vertical retrace boundaries. A byte waits while the previous
// interrupt has not been acknowledged with 0x20 at port 0x20.
#ifndef I_KEYBOARD_H
#define I_KEYBOARD_H

typedef void (*I_InterruptHandler)(void);

// Interrupt vector get/set (the game only uses vector 9). Vector 9 starts
// with the BIOS routine, which reads and discards the byte and acknowledges.
I_InterruptHandler I_GetVector(int vector);
void I_SetVector(int vector, I_InterruptHandler handler);

// Port input/output: port 0x60 reads the byte of the interrupt in progress;
// writing 0x20 to port 0x20 acknowledges it. Other ports read 0xFF and
// ignore writes.
unsigned char I_InByte(unsigned short port);
void I_OutByte(unsigned short port, unsigned char value);

// What the keyboard layout in use types on the key with key table code
// `code`, where the layout is known (in a window or page): the character
// as UTF-8 text, as the layout has it (letters mostly small), or "" for a
// key that types no character. Null where no layout is known for the key:
// every key of the headless PC, keys no keyboard has.
const char *I_KeyLayoutName(int code);

#endif
