// Room codes: six characters a person can read out and type, drawn from
// the kernel's secure random source, so that a code cannot be guessed from
// the ones seen before.
#ifndef ROOM_CODE_H
#define ROOM_CODE_H

#include <string>

// A fresh code; "" when the system gives no random bytes.
std::string room_code_new(void);

#endif
