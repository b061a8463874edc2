// Inside the PC: how keyboard bytes get from outside to the game
// (i_keyboard.cpp). The game never includes this header.
//
// Every byte from outside - the machine's key events, a script's commands -
// enters the PC through keyboard_schedule_bytes, naming the retrace at
// whose boundary it is to reach the game; keyboard_deliver hands it to the
// vector 9 routine at that boundary. This is the one seam between outside
// input and the game: a route that must hold bytes back (sending them to other
// machines to be delivered at the same later retrace everywhere) takes the
// bytes due at a boundary through keyboard_set_exchange's function, and a
// recorder sees each byte through keyboard_set_witness's function, at the
// retrace it reaches the game.
#ifndef I_KEY_INPUT_H
#define I_KEY_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

void keyboard_init(void);
// Where the vector table and the controller's state lie, for a snapshot;
// the bytes from outside not yet due are not part of it.
void keyboard_state(void **at, size_t *bytes);
// Bytes from outside, to reach the game at the boundary of retrace
// `retrace` (one already past means the next boundary); bytes due at the
// same retrace arrive in the order they were handed in.
void keyboard_schedule_bytes(uint64_t retrace, const unsigned char *bytes, int count);
// Hands the bytes due by this retrace to the vector 9 routine.
void keyboard_deliver(uint64_t retrace);
// Writes the controller bytes of key table code `code` going down (down !=
// 0) or up into out (room for 2): codes from 128 on behind the 0xE0 prefix.
// Returns their count.
int keyboard_code_bytes(int code, int down, unsigned char *out);
// At each boundary, before delivery, the bytes due there pass through
// exchange, which may replace them with what the PC is to receive
// instead. Null: they go straight on.
typedef void (*KeyboardExchange)(uint64_t retrace, std::vector<unsigned char> *bytes);
void keyboard_set_exchange(KeyboardExchange exchange);
// Called with each byte as it reaches the vector 9 routine, at this
// retrace. Null: nobody looks.
typedef void (*KeyboardWitness)(uint64_t retrace, unsigned char byte);
void keyboard_set_witness(KeyboardWitness witness);

#endif
