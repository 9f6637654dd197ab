// The socket layer's readiness through one epoll instance: what a handler does to other sockets
// holds for the rest of the pass the kernel reported them in, paused reads hear nothing (not even
// a hung-up peer), and thousands of open connections are accepted at once and cost nothing while
// they are silent. Real loopback connections throughout.
#include "SocketReadiness.h"
#include "AsyncSocket.h"
#include "EventPump.h"
#include "SocketErrors.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A socket whose owner reads in every notification: it is told of every report the kernel makes
// for it, even one with nothing to read, so a report meant for another socket would show.
struct ToldSocket : TAsyncSocket {
    ToldSocket() { SetReadsInEveryNotification(true); }
    int told = 0;
    std::string received;
    std::function<void(ToldSocket&)> onTold;
    bool TriggerDataAvailable(uint16_t) override {
        ++told;
        char buf[256];
        int n;
        while ((n = Receive(buf, sizeof buf)) > 0)
            received.append(buf, static_cast<size_t>(n));
        if (onTold) onTold(*this);
        return true;
    }
};

// Connections made and accepted without the event loop: a plain listener on 127.0.0.1, the
// accepted end adopted by the socket under test, the other end a plain socket of the test.
class Loopback {
public:
    Loopback() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), len) < 0 ||
            ::listen(listener_, SOMAXCONN) < 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len) < 0)
            ADD_FAILURE() << "no loopback listener";
        addr_ = sa;
    }
    ~Loopback() {
        for (int fd : peers_)
            ::close(fd);
        ::close(listener_);
    }
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    // Connects a peer and has `socket` adopt the accepted end; the peer's handle.
    int Connect(TAsyncSocket& socket) {
        int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(peer, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_) < 0) {
            ADD_FAILURE() << "connect failed";
            ::close(peer);
            return -1;
        }
        peers_.push_back(peer);
        socket.SetHSocket(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        return peer;
    }
    void Send(int peer, const std::string& bytes) {
        ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void ClosePeer(int peer, bool reset) {
        if (reset) {
            linger lg{1, 0};
            setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        ::close(peer);
        std::erase(peers_, peer);
    }

private:
    int listener_ = -1;
    sockaddr_in addr_{};
    std::vector<int> peers_;
};

// Whether Qt's loop would find the readiness instance's descriptor ready now.
bool InstanceReady() {
    pollfd p{SocketReadiness::Descriptor(), POLLIN, 0};
    return p.fd >= 0 && ::poll(&p, 1, 0) == 1;
}

// Two sockets with data waiting are reported in the same pass; the first one told does
// something to the other, which must then hear nothing of the report the pass still holds.
TEST(SocketReadiness, WhatAHandlerDoesToAnotherSocketHoldsForTheRestOfThePass) {
    enum class Done { Closed, Destroyed, Paused, ClosedAndItsDescriptorReused };
    struct Case {
        const char* name;
        Done done;
    };
    const Case cases[] = {
        {"closed", Done::Closed},
        {"destroyed", Done::Destroyed},
        {"reads paused", Done::Paused},
        {"closed, its descriptor and watch taken by a new socket", Done::ClosedAndItsDescriptorReused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loopback loop;
        std::unique_ptr<ToldSocket> sockets[2] = {std::make_unique<ToldSocket>(),
                                                  std::make_unique<ToldSocket>()};
        const int peers[2] = {loop.Connect(*sockets[0]), loop.Connect(*sockets[1])};
        std::unique_ptr<ToldSocket> successor;
        int successorPeer = -1;
        int first = -1;
        for (int i = 0; i < 2; ++i) {
            sockets[i]->onTold = [&, i](ToldSocket&) {
                if (first != -1) return;
                first = i;
                ToldSocket& other = *sockets[1 - i];
                const int otherFd = other.HSocket();
                switch (c.done) {
                case Done::Closed:
                    other.Close();
                    break;
                case Done::Destroyed:
                    sockets[1 - i].reset();
                    break;
                case Done::Paused:
                    other.SetReadPaused(true);
                    break;
                case Done::ClosedAndItsDescriptorReused: {
                    other.Close();
                    int pair[2];
                    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
                    ASSERT_EQ(pair[0], otherFd) << "the lowest free descriptor is the one just closed";
                    successor = std::make_unique<ToldSocket>();
                    successor->SetHSocket(pair[0]);
                    successorPeer = pair[1];
                    break;
                }
                }
            };
        }
        loop.Send(peers[0], "a");
        loop.Send(peers[1], "b");
        PumpPending();
        ASSERT_NE(first, -1);
        EXPECT_EQ(sockets[first]->told, 1);
        const int other = 1 - first;
        if (sockets[other]) {
            EXPECT_EQ(sockets[other]->told, 0);
            EXPECT_EQ(sockets[other]->received, "");
        }
        if (successor) {
            EXPECT_EQ(successor->told, 0) << "the report was for the socket closed before it";
            successor.reset();
            ::close(successorPeer);
        }
        if (c.done == Done::Paused) {
            sockets[other]->SetReadPaused(false);
            ASSERT_TRUE(PumpUntil([&] { return sockets[other]->told > 0; }));
            EXPECT_EQ(sockets[other]->received, other == 0 ? "a" : "b") << "resumed, it reads what waited";
        }
    }
}

// While a socket's reads are paused, what its peer does waits in the system: no data, no close,
// and the instance is not ready again and again for a peer that has gone. Resumed, the socket
// hears all of it in order.
TEST(SocketReadiness, PausedReadsHearNothingUntilResumed) {
    struct Case {
        const char* name;
        std::string sent;
        bool closes;
        bool resets;
        std::vector<std::string> heard; // after the resume
    };
    const Case cases[] = {
        {"data", "hello", false, false, {"data hello"}},
        {"data, then the peer closes", "bye", true, false, {"data bye", "closed 0"}},
        {"the peer resets", "", true, true, {"closed " + std::to_string(WSAECONNRESET)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loopback loop;
        TAsyncSocket socket("Paused");
        std::vector<std::string> heard;
        socket.OnDataAvailable = [&](TAsyncSocket& s, uint16_t) {
            char buf[64];
            const int n = s.Receive(buf, sizeof buf);
            if (n > 0) heard.push_back("data " + std::string(buf, static_cast<size_t>(n)));
        };
        socket.OnSessionClosed = [&](TAsyncSocket&, uint16_t err) {
            heard.push_back("closed " + std::to_string(err));
        };
        const int peer = loop.Connect(socket);
        socket.SetReadPaused(true);
        if (!c.sent.empty()) loop.Send(peer, c.sent);
        if (c.closes) loop.ClosePeer(peer, c.resets);
        PumpPending();
        PumpPending();
        EXPECT_TRUE(heard.empty());
        EXPECT_EQ(socket.State(), ssConnected);
        EXPECT_FALSE(InstanceReady()) << "a paused socket is not reported at every pass";
        socket.SetReadPaused(false);
        ASSERT_TRUE(PumpUntil([&] { return heard.size() >= c.heard.size(); }));
        PumpPending();
        EXPECT_EQ(heard, c.heard);
    }
}

// Raises the soft limit of open files to `wanted` for the test's life, where the hard limit
// allows it.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t wanted) {
        getrlimit(RLIMIT_NOFILE, &before_);
        rlimit raised = before_;
        if (raised.rlim_cur < wanted) raised.rlim_cur = std::min(wanted, raised.rlim_max);
        setrlimit(RLIMIT_NOFILE, &raised);
        getrlimit(RLIMIT_NOFILE, &now_);
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &before_); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;
    rlim_t Soft() const { return now_.rlim_cur; }

private:
    rlimit before_{};
    rlimit now_{};
};

// Thousands of connects made at once all wait in the listener's queue (none is dropped to be
// retried a second later), each is accepted, and of all of them only those whose peer sends are
// told. When the last socket closes, the instance goes too.
TEST(SocketReadiness, ThousandsOfConnectionsAreAcceptedAndOnlyTheReadyAreTold) {
    constexpr int kConnections = 2000;
    OpenFileLimit limit(2 * kConnections + 256);
    if (limit.Soft() < 2 * kConnections + 256)
        GTEST_SKIP() << "the open-file limit (" << limit.Soft() << ") is too low for " << kConnections
                     << " connections";
    TAsyncSocket listener("ServerSocket");
    listener.SetAddr("127.0.0.1");
    listener.SetPort("0");
    std::vector<std::unique_ptr<ToldSocket>> accepted;
    listener.OnSessionAvailable = [&](TAsyncSocket& s, uint16_t) {
        auto conn = std::make_unique<ToldSocket>();
        conn->SetHSocket(s.Accept());
        accepted.push_back(std::move(conn));
    };
    listener.Listen();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(std::stoi(listener.GetXPort())));

    std::vector<int> peers;
    for (int i = 0; i < kConnections; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        peers.push_back(fd);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to); // in progress, or done at once
    }
    ASSERT_TRUE(PumpUntil([&] { return static_cast<int>(accepted.size()) == kConnections; }, 5000))
        << accepted.size() << " of " << kConnections
        << " accepted: a dropped connect is retried only a second later";
    EXPECT_EQ(SocketReadiness::Watched(), kConnections + 1);

    // Three peers speak; each is found among the accepted sockets by its port.
    std::vector<ToldSocket*> listeners;
    for (int i : {7, kConnections / 2, kConnections - 1}) {
        const int peer = peers[static_cast<size_t>(i)];
        sockaddr_in local{};
        socklen_t len = sizeof local;
        ASSERT_EQ(getsockname(peer, reinterpret_cast<sockaddr*>(&local), &len), 0);
        const std::string port = std::to_string(ntohs(local.sin_port));
        for (const auto& conn : accepted)
            if (conn->PeerPort() == port) listeners.push_back(conn.get());
        ASSERT_EQ(::send(peer, "x", 1, MSG_NOSIGNAL), 1);
    }
    ASSERT_EQ(listeners.size(), 3u);
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(listeners.begin(), listeners.end(),
                           [](ToldSocket* s) { return s->received == "x"; });
    }));
    PumpPending();
    int told = 0;
    for (const auto& conn : accepted)
        told += conn->told;
    EXPECT_EQ(told, 3) << "only the three that were sent something";

    for (int fd : peers)
        ::close(fd);
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& conn : accepted)
            if (conn->State() != ssClosed) return false;
        return true;
    }));
    accepted.clear();
    EXPECT_EQ(SocketReadiness::Watched(), 1);
    listener.Close();
    EXPECT_EQ(SocketReadiness::Watched(), 0);
    EXPECT_EQ(SocketReadiness::Descriptor(), -1) << "the instance goes with the last socket";
}

} // namespace
