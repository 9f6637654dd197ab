// TAsyncSocket's notifiers: one for reading and one for writing per open socket; a notifier
// dropped inside one of its own notifications waits in the graveyard until it has returned.
#include "AsyncSocket.h"

#include <QObject>
#include <QSocketNotifier>

void TAsyncSocket::CreateNotifiers(bool forListen) {
    FReadPaused = false;
    FReadNotifier = std::make_unique<QSocketNotifier>(FHSocket, QSocketNotifier::Read);
    QObject::connect(FReadNotifier.get(), &QSocketNotifier::activated, FContext.get(),
                     [this] { OnReadReady(); });
    if (forListen) return;
    FWriteNotifier = std::make_unique<QSocketNotifier>(FHSocket, QSocketNotifier::Write);
    FWriteNotifier->setEnabled(false);
    QObject::connect(FWriteNotifier.get(), &QSocketNotifier::activated, FContext.get(),
                     [this] { OnWriteReady(); });
}

void TAsyncSocket::DeleteNotifiers() {
    for (auto* n : {&FReadNotifier, &FWriteNotifier}) {
        if (!*n) continue;
        (*n)->setEnabled(false);
        if (FInNotify > 0)
            FGraveyard.push_back(std::move(*n)); // still inside one of its notifications
        else
            n->reset();
    }
}
