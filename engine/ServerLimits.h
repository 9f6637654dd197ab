// What the server holds back against clients that are not the friend: how long a connection may
// stay silent, how much it may make the server keep, how often it may guess the password. The
// defaults suit a server open to the Internet; tests shorten them.
#pragma once

#include <chrono>
#include <cstdint>

struct ServerLimits {
    // A connection that has not logged in this long after its greeting is closed.
    int loginTimeoutMs = 60 * 1000;
    // A logged-in client that sent no command this long, with no transfer running, is closed. A
    // running transfer is never cut.
    int idleTimeoutMs = 10 * 60 * 1000;
    // A passive listener whose connection has not come this long is closed and its port given back.
    int passiveTimeoutMs = 60 * 1000;
    // Replies a client has not read yet, in bytes: above this, its commands are not read until they
    // have gone out. A client that stays above it for the idle time-out is closed.
    int64_t maxHeldReplyBytes = 256 * 1024;
    // A wrong password is answered after this delay; the connection reads nothing meanwhile.
    int loginFailureDelayMs = 1000;
    // The connection is closed after this many wrong passwords.
    int maxLoginFailures = 3;
    // Logged-in clients from one address at once (0 or less: no limit); the login that would pass
    // it is refused.
    int maxClientsPerAddress = 8;
    // Connections that have not logged in yet, in all, per network (/24, /64) and per address (0 or
    // less: no bound). They do not count against the client limit; a newcomer that finds no room
    // takes the place of the oldest of them (see LoginPool.h).
    int maxNotLoggedIn = 512;
    int maxNotLoggedInPerNetwork = 128;
    int maxNotLoggedInPerAddress = 8;
    // A connection that has not logged in is closed after more refused or unknown commands than this.
    int maxRefusedBeforeLogin = 10;
    // When the process has no descriptor left for a new connection, accepting waits this long.
    int acceptPauseMs = 1000;
    // The largest listing text held for one client, in bytes; a larger folder is refused.
    int64_t maxListingBytes = 16 * 1024 * 1024;
};

// The per-client side of the limits: when the client last did something, what it is waiting for.
struct ClientGuard {
    using Clock = std::chrono::steady_clock;
    Clock::time_point sessionStart{}; // the greeting
    Clock::time_point lastCommand{};  // the last command line cut
    Clock::time_point passiveSince{}; // the passive listener opened
    Clock::time_point pausedSince{};  // reading stopped because replies piled up
    bool readingPaused = false;       // too many unread replies: commands are not read
    bool loginDelayRunning = false;   // a wrong password's reply is being held back
    int failedLogins = 0;
    int refusedBeforeLogin = 0;
};
