// A place's secret from the system's random source.
#include "relay_secret.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

// The random device, for kernels without getrandom (getentropy then fails
// with ENOSYS).
static int read_urandom(uint64_t *secret)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t got;
    do
        got = read(fd, secret, sizeof *secret);
    while (got < 0 && errno == EINTR);
    close(fd);
    return got == (ssize_t)sizeof *secret;
}

int relay_secret(void *, uint64_t *secret)
{
    return getentropy(secret, sizeof *secret) == 0 || read_urandom(secret);
}
