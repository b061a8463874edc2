// Connections to a hosting machine's port on 127.0.0.1 that connect and say
// nothing, each connecting again whenever it is cut off: a thread of their
// own keeps them up for as long as the object lives. ENet must have been
// initialized.
#ifndef IDLE_CONNECTIONS_H
#define IDLE_CONNECTIONS_H

#include <enet/enet.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

class IdleConnections {
  public:
    IdleConnections(int port, int count) : thread_([this, port, count] { run(port, count); }) {}
    ~IdleConnections()
    {
        stop_ = true;
        thread_.join();
    }
    IdleConnections(const IdleConnections &) = delete;
    IdleConnections &operator=(const IdleConnections &) = delete;

  private:
    void run(int port, int count)
    {
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = (enet_uint16)port;
        std::vector<ENetHost *> idle((size_t)count);
        for (ENetHost *&h : idle) {
            h = enet_host_create(nullptr, 1, 1, 0, 0);
            enet_host_connect(h, &address, 1, 0);
        }
        while (!stop_) {
            for (ENetHost *h : idle) {
                ENetEvent e;
                while (enet_host_service(h, &e, 0) > 0)
                    if (e.type == ENET_EVENT_TYPE_DISCONNECT)
                        enet_host_connect(h, &address, 1, 0);
                    else if (e.type == ENET_EVENT_TYPE_RECEIVE)
                        enet_packet_destroy(e.packet);
            }
            usleep(1000);
        }
        for (ENetHost *h : idle)
            enet_host_destroy(h);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

#endif
