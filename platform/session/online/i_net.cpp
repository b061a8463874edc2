// The online session's transport on ENet: one host object, one channel of
// reliable packets, peers numbered in the order they appeared.
#include "i_net.h"

#include <enet/enet.h>
#include <stdio.h>
#include <stdint.h>

#include "net_protocol.h"

// A few more connections than machines, so a seventh machine is answered
// with a refusal rather than left unheard.
static const size_t MAX_CONNECTIONS = 10;
// A peer silent this long is taken for gone.
static const enet_uint32 TIMEOUT_MIN_MS = 2000;
static const enet_uint32 TIMEOUT_MAX_MS = 5000;
static const size_t MAX_WAITING_BYTES = 4 << 20;

static ENetHost *host;
static std::vector<ENetPeer *> peers;
static int library_up;

static int start(const ENetAddress *address)
{
    if (!library_up) {
        if (enet_initialize() != 0) {
            fprintf(stderr, "kivo: the network library could not start\n");
            return -1;
        }
        library_up = 1;
    }
    host = enet_host_create(address, address ? MAX_CONNECTIONS : 1, 1, 0, 0);
    if (!host)
        return -1;
    // Nothing larger than the biggest message is taken in.
    host->maximumPacketSize = NET_MAX_MESSAGE;
    host->maximumWaitingData = MAX_WAITING_BYTES;
    return 0;
}

int net_listen(int port, int *bound_port)
{
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = (enet_uint16)port;
    if (start(&address) != 0) {
        fprintf(stderr, "kivo: cannot listen on port %d (in use?)\n", port);
        return -1;
    }
    *bound_port = host->address.port;
    return 0;
}

static int number_of(ENetPeer *peer)
{
    if (!peer->data) {
        peers.push_back(peer);
        peer->data = (void *)(intptr_t)peers.size();
        enet_peer_timeout(peer, 0, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS);
    }
    return (int)(intptr_t)peer->data - 1;
}

int net_connect(const char *name, int port)
{
    ENetAddress address;
    if (enet_address_set_host(&address, name) != 0) {
        fprintf(stderr, "kivo: host '%s' not found\n", name);
        return -1;
    }
    address.port = (enet_uint16)port;
    if (!host && start(nullptr) != 0) {
        fprintf(stderr, "kivo: cannot open a network socket\n");
        return -1;
    }
    ENetPeer *peer = enet_host_connect(host, &address, 1, 0);
    if (!peer) {
        fprintf(stderr, "kivo: cannot connect to %s:%d\n", name, port);
        return -1;
    }
    return number_of(peer);
}

static std::string address_text(const ENetAddress &a)
{
    char ip[64];
    if (enet_address_get_host_ip(&a, ip, sizeof ip) != 0)
        snprintf(ip, sizeof ip, "?");
    return std::string(ip) + ":" + std::to_string(a.port);
}

int net_poll(int timeout_ms, NetEvent *ev)
{
    if (!host)
        return 0;
    ENetEvent e;
    int got = enet_host_service(host, &e, (enet_uint32)timeout_ms);
    if (got <= 0)
        return 0;
    ev->peer = number_of(e.peer);
    ev->address = address_text(e.peer->address);
    ev->data.clear();
    switch (e.type) {
    case ENET_EVENT_TYPE_CONNECT:
        ev->kind = NET_EVENT_CONNECTED;
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        ev->kind = NET_EVENT_RECEIVED;
        ev->data.assign(e.packet->data, e.packet->data + e.packet->dataLength);
        enet_packet_destroy(e.packet);
        break;
    default:
        // ENet hands the peer's slot to the next connection: the number
        // goes with this one.
        ev->kind = NET_EVENT_DISCONNECTED;
        peers[ev->peer] = nullptr;
        e.peer->data = nullptr;
        break;
    }
    return 1;
}

void net_send(int peer, const std::vector<unsigned char> &packet)
{
    if (peer < 0 || peer >= (int)peers.size() || !peers[peer])
        return;
    ENetPacket *p = enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE);
    if (p && enet_peer_send(peers[peer], 0, p) != 0)
        enet_packet_destroy(p);
}

void net_flush(void)
{
    if (host)
        enet_host_flush(host);
}

void net_disconnect(int peer)
{
    if (peer >= 0 && peer < (int)peers.size() && peers[peer])
        enet_peer_disconnect_later(peers[peer], 0);
}

void net_close(void)
{
    if (!host)
        return;
    for (ENetPeer *p : peers)
        if (p && p->state == ENET_PEER_STATE_CONNECTED)
            enet_peer_disconnect_later(p, 0);
    // A short, bounded moment for the goodbyes to go out.
    ENetEvent e;
    for (int i = 0; i < 20 && enet_host_service(host, &e, 5) >= 0; i++)
        if (e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
    enet_host_destroy(host);
    host = nullptr;
    peers.clear();
}

void net_traffic(uint64_t *sent, uint64_t *received)
{
    *sent = host ? host->totalSentData : 0;
    *received = host ? host->totalReceivedData : 0;
}
