// SocketReadiness: every socket of the engine is watched through one epoll instance per thread,
// and only that instance's descriptor is handed to Qt's event loop (one QSocketNotifier). When
// the kernel reports it ready, one pass takes up to a batch of ready sockets from the kernel and
// tells each what it wanted to hear (readable, writable), so a pass costs what is ready, not what
// is open.
//
// - Level-triggered: a socket that is still readable or writable after its handler is reported
//   again on the next pass, so a handler may read or send only part of what it could.
// - A socket that wants nothing is taken out of the instance, so a hung-up peer of a paused
//   socket is not reported again and again.
// - A watch ended inside a pass (the socket closed by its own handler or by another socket's) is
//   not told of what the kernel reported for it earlier in that pass; nor is a new watch that
//   took over its number or its descriptor.
// - The instance and its notifier exist while at least one socket is watched.
// Everything runs on the thread of Qt's event loop that watches the socket.
#pragma once

#include <cstdint>

// Told by SocketReadiness what its socket wanted to hear; runs inside a pass of the loop.
class ReadinessTarget {
public:
    virtual void Readable() = 0; // also when the peer closed or the connection failed
    virtual void Writable() = 0; // also when the connection failed

protected:
    ~ReadinessTarget() = default;
};

class SocketReadiness {
public:
    static constexpr uint32_t kNoWatch = UINT32_MAX;

    // Starts watching an open descriptor for target, wanting nothing yet; the watch's number.
    // Raises ESocketException when the system has no epoll instance to give.
    static uint32_t Watch(int fd, ReadinessTarget& target);
    // What the watch wants to hear from now on.
    static void Want(uint32_t watch, bool readable, bool writable);
    // Ends the watch (before its descriptor is closed or handed on); kNoWatch is ignored.
    static void Unwatch(uint32_t watch);

    // The descriptor Qt's loop watches for this thread, -1 while no socket is watched.
    static int Descriptor();
    // Sockets watched on this thread.
    static int Watched();
};
