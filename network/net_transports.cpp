// The native program's transports: ENet for direct play, libwebsockets'
// client for rooms.
#include "net_transport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <time.h>

#include "net_ws.h"

void net_native_rest(void *, int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// This machine's IPv4 addresses, as other machines may reach it: those of
// its network interfaces that are up, the loopback left out.
static std::vector<std::string> own_addresses(void)
{
    std::vector<std::string> list;
    struct ifaddrs *all;
    if (getifaddrs(&all) != 0)
        return list;
    for (struct ifaddrs *a = all; a; a = a->ifa_next) {
        char text[INET_ADDRSTRLEN];
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) ||
            !(a->ifa_flags & IFF_UP))
            continue;
        const struct sockaddr_in *in = (const struct sockaddr_in *)a->ifa_addr;
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            list.push_back(text);
    }
    freeifaddrs(all);
    return list;
}

const NetTransports net_transports = {&enet_transport, own_addresses, &ws_transport,
                                      &wss_transport};
