// Lets the program's end cut short whatever the router talk is waiting for. The worker thread
// waits on Fd() beside its sockets; Cancel(), from any thread, makes every such wait end at once,
// and every later one too.
#pragma once

#include <atomic>

class RouterCancel {
public:
    RouterCancel();
    ~RouterCancel();
    RouterCancel(const RouterCancel&) = delete;
    RouterCancel& operator=(const RouterCancel&) = delete;

    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }
    // Readable once cancelled (an eventfd); -1 when none could be made (waits then only time out).
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    std::atomic<bool> cancelled_{false};
};
