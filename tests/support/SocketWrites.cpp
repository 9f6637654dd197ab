/*
 * Pushes a buffer through a non-blocking socket in as many send calls as it takes, turning the
 * event loop whenever the socket is full, and closes a socket with a reset.
 */
#include "SocketWrites.h"

#include "EventPump.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

bool SendAll(int fd, std::string_view bytes, int timeoutMs) {
    size_t done = 0;
    // The condition becomes true on completion and also on a hard error, which ends the wait
    // early; comparing `done` with the size tells the two apart. `done` lives outside the lambda,
    // so the next round resumes where the last one stopped.
    return PumpUntil(
               [&] {
                   while (done < bytes.size()) {
                       // With MSG_NOSIGNAL a closed peer gives EPIPE instead of a SIGPIPE that
                       // would end the test program.
                       ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                       if (n <= 0)
                           return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK; // give up on errors
                       done += static_cast<size_t>(n);
                   }
                   return true;
               },
               timeoutMs) &&
           done == bytes.size();
}

void ResetAndClose(int& fd) {
    if (fd < 0) return;
    // Linger is switched on with a time of 0 seconds, so close() discards unsent data and resets
    // the connection.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
    fd = -1;
}
