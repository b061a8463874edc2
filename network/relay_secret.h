// The secret of a machine's place in a session, for the relays that serve
// real machines (a hosting machine's, a room server's rooms): 64 bits from
// the system's random source.
#ifndef RELAY_SECRET_H
#define RELAY_SECRET_H

#include <stdint.h>

// A relay's secret hook (RelayHooks::secret; context unused): 1 with
// *secret filled from getentropy, or from /dev/urandom where the kernel has
// no getrandom; 0 when the system gives no random bytes.
int relay_secret(void *context, uint64_t *secret);

#endif
