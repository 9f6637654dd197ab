/*
 * Carries a message number, client ID and client pointer through Qt's event queue: Post wraps them
 * in an event, and event() hands them to the server's HandleMessage.
 */
#include "PostedMessages.h"

#include "FtpServer.h"

#include <QCoreApplication>

namespace {

const QEvent::Type kFtpMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage : public QEvent {
public:
    PostedMessage(unsigned msg, int id, TFtpCtrlSocket* client)
        : QEvent(kFtpMessageEvent), Msg(msg), Id(id), Client(client) {}
    unsigned Msg;
    int Id;
    TFtpCtrlSocket* Client; // only compared against the client list until validated
};

} // namespace

void PostedMessageReceiver::Post(unsigned Msg, int Id, TFtpCtrlSocket* Client) {
    // The event must be on the heap, because Qt's queue takes ownership and deletes it after
    // delivery.
    QCoreApplication::postEvent(this, new PostedMessage(Msg, Id, Client));
}

bool PostedMessageReceiver::event(QEvent* e) {
    if (e->type() != kFtpMessageEvent) return QObject::event(e);
    auto* m = static_cast<PostedMessage*>(e);
    // Exceptions must not escape into Qt's event loop, so a failing message is logged and counts
    // as handled.
    try {
        FServer.HandleMessage(m->Msg, m->Id, m->Client);
    } catch (const std::exception& ex) {
        qWarning("FTP server: error while handling message %u: %s", m->Msg, ex.what());
    } catch (...) {
        qWarning("FTP server: unknown error while handling message %u", m->Msg);
    }
    return true;
}
