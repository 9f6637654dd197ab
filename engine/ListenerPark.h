// Passive listeners kept open for a moment after their connection has come, so that the next
// passive transfer on the same port takes the listener back instead of binding the port again.
// Binding a port is dear when it has served many transfers: the system checks it against every
// connection that used it in the last minute (each waits out its close there), and one client
// fetching many small files leaves hundreds of them. A listener not taken back within a second
// is closed; a taken one is first emptied of connections that came while it waited.
#pragma once

#include "SocketAddress.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <vector>

class ListenerPark : public QObject {
public:
    ListenerPark();
    ~ListenerPark() override; // closes what it keeps

    // Keeps the listening handle bound to `address` (with an explicit port) and listening with
    // `backlog`; the park owns it.
    void Keep(int handle, const SocketAddress& address, int backlog);
    // A kept listener bound to `address`, with nothing waiting in it and the given backlog;
    // -1 when none is kept.
    int Take(const SocketAddress& address, int backlog);
    // Closes every kept listener (the server stops).
    void CloseAll();

private:
    struct Kept {
        int handle;
        SocketAddress address;
        int backlog;
        std::chrono::steady_clock::time_point since;
    };
    void CloseExpired();

    std::vector<Kept> kept_;
    QTimer expiry_;
};
