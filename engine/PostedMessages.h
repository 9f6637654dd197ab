// The server's hidden receiver: messages posted to it are handled on a later turn of Qt's event
// loop, on the same thread, in posting order. Pending messages die with the receiver.
#pragma once

#include <QEvent>
#include <QObject>

class TFtpServer;
class TFtpCtrlSocket;

class PostedMessageReceiver : public QObject {
public:
    explicit PostedMessageReceiver(TFtpServer& server) : server_(server) {}
    // Posts msg with the client's ID and reference (never sent directly).
    void Post(unsigned msg, int id, TFtpCtrlSocket* client);

protected:
    bool event(QEvent* e) override;

private:
    TFtpServer& server_;
};
