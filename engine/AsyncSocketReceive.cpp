// Reading from a TAsyncSocket: the read notification, Receive, and pausing reads.
#include "AsyncSocket.h"

#include "AsyncSocketDetail.h"

#include <sys/socket.h>

using AsyncSocketDetail::LastWsa;

// The flag is stored even with no watch, but StartWatching clears it, so a pause set on a closed
// socket does not survive opening.
void TAsyncSocket::SetReadPaused(bool paused) {
    FReadPaused = paused;
    if (!Watching()) return;
    const bool open = FState == ssConnected || FState == ssListening;
    WantRead(!paused && open && !FReadShut);
    // Bytes already decrypted inside TLS need a notification of their own, so resuming asks for it
    // here.
    if (!paused) NotifyTlsPending();
}

int TAsyncSocket::Receive(void* buffer, int bufferSize) {
    if (FHSocket < 0 || bufferSize <= 0) return -1;
    ssize_t n = SocketRecv(buffer, static_cast<size_t>(bufferSize), 0);
    FReceivedInNotify = true;
    // Undoes the WantRead(false) of a notification whose handler read nothing; a paused or shut
    // receiving side stays quiet.
    if (!FReadShut && !FReadPaused && FState == ssConnected) WantRead(true);
    NoteReadEnd(n);
    NotifyTlsPending();
    if (n < 0) {
        FLastError = LastWsa();
        return -1;
    }
    return static_cast<int>(n);
}

// EAGAIN, EWOULDBLOCK and EINTR leave both fields untouched, so an end noted earlier in the same
// notification is kept.
void TAsyncSocket::NoteReadEnd(ssize_t n) {
    if (n == 0) {
        FEndReceived = true;
        FEndError = 0;
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        FEndReceived = true;
        FEndError = LastWsa();
    }
}

void TAsyncSocket::OnReadReady() {
    Guarded([&] {
        if (FState == ssListening) {
            TriggerSessionAvailable(0);
            return;
        }
        if (FState != ssConnected || FHSocket < 0) return;
        if (TlsTakesNotification()) return;
        if (FReadsInEveryNotification) {
            ReadWithoutLookingAhead();
            return;
        }
        char c;
        // Peeking leaves the byte queued for the handler. With 10 bytes waiting before the peer's
        // close, this returns 1 until they are read, then 0.
        ssize_t n = SocketRecv(&c, 1, MSG_PEEK);
        if (n > 0) {
            FReceivedInNotify = false;
            bool handled = TriggerDataAvailable(0);
            // The handler may have closed the socket, leaving no handle to drain.
            if (FState != ssConnected || FHSocket < 0) return;
            if (!handled) {
                char scratch[4096];
                while (SocketRecv(scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
                }
            } else if (!FReceivedInNotify) {
                WantRead(false); // wait until the owner reads
            }
            NotifyTlsPending();
        } else if (n == 0) {
            PeerClosed(0);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            PeerClosed(LastWsa());
        }
    });
}

// Clears both flags first, so that afterwards they tell only what Receive() met during this
// notification.
void TAsyncSocket::ReadWithoutLookingAhead() {
    FReceivedInNotify = false;
    FEndReceived = false;
    const bool handled = TriggerDataAvailable(0);
    if (FState != ssConnected || FHSocket < 0) return;
    if (!handled) {
        char scratch[4096];
        ssize_t n;
        while ((n = SocketRecv(scratch, sizeof scratch, MSG_DONTWAIT)) > 0) {
        }
        NoteReadEnd(n);
    }
    NotifyTlsPending();
    // Acts on the end only once the handler has returned: if it read 200 bytes and then 0, it
    // finishes with them before PeerClosed(0) runs.
    if (FEndReceived) {
        PeerClosed(FEndError);
    } else if (handled && !FReceivedInNotify) {
        WantRead(false); // wait until the owner reads
    }
}
