// The socket layer's own helpers, shared by the files of TAsyncSocket (not a published header).
#pragma once

#include "AsyncSocket.h"
#include "SocketErrors.h"

#include <cerrno>
#include <stdexcept>

namespace asyncsocket {

inline int LastWsa() {
    return WinsockErrorFromErrno(errno);
}

} // namespace asyncsocket

template <class F> void TAsyncSocket::Guarded(F&& f) {
    ++FInNotify;
    try {
        f();
    } catch (const std::exception& e) {
        HandleBackgroundException(e);
    } catch (...) {
        HandleBackgroundException(std::runtime_error("unknown exception"));
    }
    --FInNotify;
    if (FInNotify == 0) FGraveyard.clear();
}
