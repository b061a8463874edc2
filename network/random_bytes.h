// Bytes nobody can guess, from the system's random source: for the secret
// of a machine's place in a session and for room codes.
#ifndef RANDOM_BYTES_H
#define RANDOM_BYTES_H

#include <stddef.h>
#include <stdint.h>

// Fills size bytes (at most 256) from getentropy, or from /dev/urandom
// where the kernel has no getrandom. Returns 1, or 0 when the system gives
// no random bytes.
int random_bytes(void *bytes, size_t size);

// The secret hook of a relay that serves real machines (RelayHooks::secret;
// context unused): 64 random bits.
int relay_secret(void *context, uint64_t *secret);

#endif
