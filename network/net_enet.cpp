// The online session's transport on ENet: one ENet host per endpoint, one
// channel of reliable packets, peers numbered in the order they appeared.
#include "net_transport.h"

#include <enet/enet.h>
#include <stdint.h>
#include <stdio.h>

#include "net_protocol.h"

// A peer silent this long is taken for gone: after the minimum once ENet
// has given up on its retries, after the maximum in any case. Long enough
// for a burst of loss; the session keeps a lost machine's place for longer.
static const enet_uint32 TIMEOUT_MIN_MS = 5000;
static const enet_uint32 TIMEOUT_MAX_MS = 10000;
static const size_t MAX_WAITING_BYTES = 4 << 20;
// The data of a disconnect that ends a connection in order; a connection
// that times out reports 0.
static const enet_uint32 GOODBYE = 1;

struct NetEndpoint {
    ENetHost *host;
    std::vector<ENetPeer *> peers; // by number; null once gone
};

static int library_up(void)
{
    static int up = -1;
    if (up < 0)
        up = enet_initialize() == 0;
    if (!up)
        fprintf(stderr, "kivo: the network library could not start\n");
    return up;
}

static NetEndpoint *open_endpoint(const ENetAddress *address, size_t connections)
{
    if (!library_up())
        return nullptr;
    ENetHost *host = enet_host_create(address, connections, 1, 0, 0);
    if (!host)
        return nullptr;
    // Nothing larger than the biggest message is taken in.
    host->maximumPacketSize = NET_MAX_MESSAGE;
    host->maximumWaitingData = MAX_WAITING_BYTES;
    return new NetEndpoint{host, {}};
}

static NetEndpoint *enet_listen(void *, int port, int connections, int *bound_port)
{
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = (enet_uint16)port;
    NetEndpoint *ep = open_endpoint(&address, (size_t)connections);
    if (!ep) {
        fprintf(stderr, "kivo: cannot listen on port %d (in use?)\n", port);
        return nullptr;
    }
    *bound_port = ep->host->address.port;
    return ep;
}

static int number_of(NetEndpoint *ep, ENetPeer *peer)
{
    if (!peer->data) {
        ep->peers.push_back(peer);
        peer->data = (void *)(intptr_t)ep->peers.size();
        enet_peer_timeout(peer, 0, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS);
    }
    return (int)(intptr_t)peer->data - 1;
}

static void enet_close(NetEndpoint *ep, int goodbye);

static NetEndpoint *enet_connect(void *, const char *name, int port, int *peer)
{
    ENetAddress address;
    if (!library_up())
        return nullptr;
    if (enet_address_set_host(&address, name) != 0) {
        fprintf(stderr, "kivo: cannot find the address of '%s'\n", name);
        return nullptr;
    }
    address.port = (enet_uint16)port;
    NetEndpoint *ep = open_endpoint(nullptr, 1);
    if (!ep) {
        fprintf(stderr, "kivo: cannot open a network socket\n");
        return nullptr;
    }
    ENetPeer *p = enet_host_connect(ep->host, &address, 1, 0);
    if (!p) {
        fprintf(stderr, "kivo: cannot connect to %s:%d\n", name, port);
        enet_close(ep, 0);
        return nullptr;
    }
    *peer = number_of(ep, p);
    return ep;
}

static std::string address_text(const ENetAddress &a)
{
    char ip[64];
    if (enet_address_get_host_ip(&a, ip, sizeof ip) != 0)
        snprintf(ip, sizeof ip, "?");
    return std::string(ip) + ":" + std::to_string(a.port);
}

// Forgets a peer that went: ENet hands its slot to the next connection,
// the number goes with this one.
static void forget(NetEndpoint *ep, ENetPeer *peer)
{
    if (!peer->data)
        return;
    ep->peers[(intptr_t)peer->data - 1] = nullptr;
    peer->data = nullptr;
}

static int enet_poll(NetEndpoint *ep, int timeout_ms, NetEvent *ev)
{
    ENetEvent e;
    int got = enet_host_service(ep->host, &e, (enet_uint32)timeout_ms);
    if (got <= 0)
        return 0;
    ev->peer = number_of(ep, e.peer);
    ev->address = address_text(e.peer->address);
    ev->data.clear();
    ev->gone = 0;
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
        ev->kind = NET_EVENT_DISCONNECTED;
        ev->gone = e.data == GOODBYE ? NET_GONE_GOODBYE : NET_GONE_LOST;
        forget(ep, e.peer);
        break;
    }
    return 1;
}

static ENetPeer *peer_of(NetEndpoint *ep, int peer)
{
    return peer >= 0 && peer < (int)ep->peers.size() ? ep->peers[peer] : nullptr;
}

static void enet_send(NetEndpoint *ep, int peer, const std::vector<unsigned char> &packet)
{
    ENetPeer *p = peer_of(ep, peer);
    if (!p)
        return;
    ENetPacket *packed = enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packed && enet_peer_send(p, 0, packed) != 0)
        enet_packet_destroy(packed);
}

static void enet_flush(NetEndpoint *ep)
{
    enet_host_flush(ep->host);
}

static void enet_disconnect(NetEndpoint *ep, int peer, int at_once)
{
    ENetPeer *p = peer_of(ep, peer);
    if (!p)
        return;
    if (at_once) {
        forget(ep, p);
        enet_peer_disconnect_now(p, GOODBYE);
    } else {
        enet_peer_disconnect_later(p, GOODBYE);
    }
}

static void enet_close(NetEndpoint *ep, int goodbye)
{
    for (ENetPeer *p : ep->peers) {
        if (p && goodbye && p->state == ENET_PEER_STATE_CONNECTED)
            enet_peer_disconnect_later(p, GOODBYE);
        else if (p)
            enet_peer_reset(p);
    }
    // A short, bounded moment for the goodbyes to go out.
    ENetEvent e;
    for (int i = 0; goodbye && i < 20 && enet_host_service(ep->host, &e, 5) >= 0; i++)
        if (e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
    enet_host_destroy(ep->host);
    delete ep;
}

static void enet_traffic(NetEndpoint *ep, uint64_t *sent, uint64_t *received)
{
    *sent = ep->host->totalSentData;
    *received = ep->host->totalReceivedData;
}

const NetTransport enet_transport = {
    nullptr,    enet_listen,     enet_connect, enet_poll,    enet_send,
    enet_flush, enet_disconnect, enet_close,   enet_traffic, net_native_rest,
};
