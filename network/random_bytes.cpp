// Random bytes from the system.
#include "random_bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

// The random device, for kernels without getrandom (getentropy then fails
// with ENOSYS).
static int read_urandom(void *bytes, size_t size)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t got;
    do
        got = read(fd, bytes, size);
    while (got < 0 && errno == EINTR);
    close(fd);
    return got == (ssize_t)size;
}

int random_bytes(void *bytes, size_t size)
{
    return getentropy(bytes, size) == 0 || read_urandom(bytes, size);
}

int relay_secret(void *, uint64_t *secret)
{
    return random_bytes(secret, sizeof *secret);
}
