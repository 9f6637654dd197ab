#include "PostedMessages.h"

#include "FtpServer.h"

#include <QCoreApplication>

namespace {

const QEvent::Type kFtpMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class TFtpMessage : public QEvent {
public:
    TFtpMessage(unsigned msg, int id, TFtpCtrlSocket* client)
        : QEvent(kFtpMessageEvent), Msg(msg), Id(id), Client(client) {}
    unsigned Msg;
    int Id;
    TFtpCtrlSocket* Client; // only compared against the client list until validated
};

} // namespace

void TFtpMsgReceiver::Post(unsigned Msg, int Id, TFtpCtrlSocket* Client) {
    QCoreApplication::postEvent(this, new TFtpMessage(Msg, Id, Client));
}

bool TFtpMsgReceiver::event(QEvent* e) {
    if (e->type() != kFtpMessageEvent) return QObject::event(e);
    auto* m = static_cast<TFtpMessage*>(e);
    try {
        FServer.HandleMessage(m->Msg, m->Id, m->Client);
    } catch (const std::exception& ex) {
        qWarning("FTP server: error while handling message %u: %s", m->Msg, ex.what());
    } catch (...) {
        qWarning("FTP server: unknown error while handling message %u", m->Msg);
    }
    return true;
}
