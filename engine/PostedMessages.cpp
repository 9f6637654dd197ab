/*
 * Carries server messages through Qt's event queue: Post wraps one in an event of a type
 * registered at run time, and event unwraps it for the server's HandleMessage.
 */
#include "PostedMessages.h"

#include "FtpServer.h"

#include <QCoreApplication>

namespace {

const QEvent::Type kFtpMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage : public QEvent {
public:
    PostedMessage(unsigned msg, int id, TFtpCtrlSocket* client)
        : QEvent(kFtpMessageEvent), msg(msg), id(id), client(client) {}
    unsigned msg;
    int id;
    TFtpCtrlSocket* client; // only compared against the client list until validated
};

} // namespace

void PostedMessageReceiver::Post(unsigned msg, int id, TFtpCtrlSocket* client) {
    // Qt's queue owns the posted event and deletes it, so it must come from new.
    QCoreApplication::postEvent(this, new PostedMessage(msg, id, client));
}

bool PostedMessageReceiver::event(QEvent* e) {
    if (e->type() != kFtpMessageEvent) return QObject::event(e);
    auto* m = static_cast<PostedMessage*>(e);
    // An exception must not pass into Qt's event loop: it is logged and the message counts as
    // handled.
    try {
        server_.HandleMessage(m->msg, m->id, m->client);
    } catch (const std::exception& ex) {
        qWarning("FTP server: error while handling message %u: %s", m->msg, ex.what());
    } catch (...) {
        qWarning("FTP server: unknown error while handling message %u", m->msg);
    }
    return true;
}
