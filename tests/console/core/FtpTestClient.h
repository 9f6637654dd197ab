// A scripted FTP client for tests that run the server in the same thread: every wait turns the
// event loop (so the server can answer) and is bounded by a deadline.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <ostream>

// Readable test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{' << list.join(QStringLiteral(" | ")).toStdString() << '}';
}

// Turns the event loop until `done` holds or `timeoutMs` passed; true when it holds.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

class FtpTestClient {
public:
    // Connects and reads the greeting.
    bool Connect(quint16 port);
    // Sends one line (CR LF appended) and gives the complete reply (lines joined by "\n").
    QString Command(const QString& line);
    // Reads the next complete reply.
    QString Reply();
    // USER + PASS; the reply to PASS.
    QString Login(const QString& user, const QString& password);

    // Opens a passive data connection (PASV), sends `line`, and gives everything received on
    // the data connection; `replies` receives the 150 reply and the closing reply.
    QByteArray Download(const QString& line, QStringList* replies = nullptr);
    // Opens a passive data connection, sends `line`, writes `data` and closes; the replies.
    QStringList Upload(const QString& line, const QByteArray& data);

    // PASV alone: the port the server listens on (0, with the reply in `failure`, when refused).
    quint16 Passive(QString* failure);
    // A data connection to that port, made now.
    static std::unique_ptr<QTcpSocket> ConnectData(quint16 port, QString* failure);

    void Close();
    bool Disconnected();
    QTcpSocket& socket() { return socket_; }

private:
    std::unique_ptr<QTcpSocket> OpenPassive(QString* failure);

    QTcpSocket socket_;
    QByteArray pending_;
};
