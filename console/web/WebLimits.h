// What the web side holds back against visitors that are not the friend. The login delay and
// the number of wrong passwords, the per-address cap and the idle time-out are the FTP server's
// own (ServerLimits), so both ways in hold strangers back alike; these are the web's own bounds.
#pragma once

#include <cstddef>
#include <cstdint>

struct WebLimits {
    // The request line and headers of one request, in bytes; more is answered 431.
    size_t MaxHeadBytes = 16 * 1024;
    // A form's body (login, rename, new folder), in bytes; more is answered 413.
    size_t MaxFormBytes = 16 * 1024;
    // The whole head of a request must arrive within this time after its first byte (or after
    // the connection opened); a slower one is answered 408 and closed.
    int HeadTimeoutMs = 15 * 1000;
    // A body that brings nothing for this long is given up and the connection closed.
    int BodyIdleMs = 60 * 1000;
    // An open connection waiting for its next request is closed after this long.
    int KeepAliveMs = 30 * 1000;
    // Connections at once, from everyone (0: no limit).
    int MaxConnections = 200;
    // A wrong password's address waits this long after its last allowed guesses before it may
    // guess again (the FTP side closes the connection; here connections are cheap).
    int LoginLockMs = 60 * 1000;
};
