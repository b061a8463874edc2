// A named pipe in place of a data file: the readers must see it as no file
// at all without waiting for a writer. Should a read wait after all, a
// writer is opened after a few seconds to set it free, so that the test
// fails instead of hanging.
#ifndef NAMED_PIPE_H
#define NAMED_PIPE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Makes a named pipe at path and calls read; true when read returned by
// itself, false when it had to be set free.
inline bool named_pipe_read_returns(const std::string &path, const std::function<void()> &read)
{
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0)
        return false;
    std::mutex lock;
    std::condition_variable done_changed;
    bool done = false, freed = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> held(lock);
        if (done_changed.wait_for(held, std::chrono::seconds(5), [&] { return done; }))
            return;
        while (!done) {
            int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
                freed = true;
            }
            done_changed.wait_for(held, std::chrono::milliseconds(50), [&] { return done; });
        }
    });
    read();
    {
        std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    done_changed.notify_all();
    guard.join();
    unlink(path.c_str());
    return !freed;
}

#endif
