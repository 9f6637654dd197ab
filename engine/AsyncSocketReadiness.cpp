// TAsyncSocket's readiness: the open socket's watch in SocketReadiness and what it wants to hear
// (data or connections to read, room to send). The reports themselves are handled by the
// receiving side (OnReadReady, AsyncSocketReceive.cpp) and the sending side (OnWriteReady,
// AsyncSocketSend.cpp).
#include "AsyncSocket.h"

void TAsyncSocket::StartWatching(bool readable, bool writable) {
    FReadPaused = false;
    FWatch = SocketReadiness::Watch(FHSocket, *this);
    FReadWanted = readable;
    FWriteWanted = writable;
    SocketReadiness::Want(FWatch, FReadWanted, FWriteWanted);
}

void TAsyncSocket::StopWatching() {
    SocketReadiness::Unwatch(FWatch);
    FWatch = SocketReadiness::kNoWatch;
    FReadWanted = false;
    FWriteWanted = false;
}

void TAsyncSocket::WantRead(bool wanted) {
    if (!Watching() || wanted == FReadWanted) return;
    FReadWanted = wanted;
    SocketReadiness::Want(FWatch, FReadWanted, FWriteWanted);
}

void TAsyncSocket::WantWrite(bool wanted) {
    if (!Watching() || wanted == FWriteWanted) return;
    FWriteWanted = wanted;
    SocketReadiness::Want(FWatch, FReadWanted, FWriteWanted);
}

void TAsyncSocket::Readable() {
    OnReadReady();
}

void TAsyncSocket::Writable() {
    OnWriteReady();
}
