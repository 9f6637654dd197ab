// The socket layer's own helpers, shared by the files of TAsyncSocket (not a published header).
#pragma once

#include "AsyncSocket.h"
#include "SocketErrors.h"

#include <cerrno>
#include <stdexcept>

namespace AsyncSocketDetail {

inline int LastWsa() {
    return WinsockErrorFromErrno(errno);
}

} // namespace AsyncSocketDetail

// Runs a notification's work; an exception it throws goes to HandleBackgroundException.
template <class F> void TAsyncSocket::Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        HandleBackgroundException(e);
    } catch (...) {
        HandleBackgroundException(std::runtime_error("unknown exception"));
    }
}
