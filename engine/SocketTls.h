// What a TAsyncSocket keeps of its TLS: the session once the handshake has begun, and until then
// what StartTls asked for (it waits for the bytes queued before it to go out in clear).
#pragma once

#include "AsyncSocket.h"
#include "TlsSession.h"

#include <memory>

struct SocketTls {
    std::shared_ptr<TlsContext> context;
    TlsStartOptions options;
    TTlsDoneEvent done;
    std::unique_ptr<TlsSession> session; // null until the handshake begins
    unsigned serial = 0;                 // tells this start from a later one (for its time-out)
    bool pendingQueued = false;          // a notification for decrypted bytes is on its way
};
