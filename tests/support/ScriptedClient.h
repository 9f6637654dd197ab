// The scripted FTP client of every test that runs the server in the same thread: a plain
// non-blocking loopback connection whose every wait turns Qt's event loop (so the server can
// answer) and is bounded by a deadline.
//
// It speaks at three levels over one connection and one buffer of received bytes:
// - lines (std::string): ReadLine, Cmd, Login; the exact reply lines one by one;
// - whole replies (QString): Reply, Command, LoginReply, and transfers over a passive data
//   connection (Download, Upload);
// - raw bytes (QByteArray): Send, TrySend, Read, WaitFor and `received`, for what a well-behaved
//   client never does: sending without reading, staying silent, coming from another address.
#pragma once

#include "QtPrinting.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <vector>

class ScriptedClient {
public:
    ScriptedClient() = default;
    // Starts connecting to 127.0.0.1:port from `source` (host order) without waiting; a receive
    // buffer size above 0 is set first, so that the system takes little for us.
    explicit ScriptedClient(int port, uint32_t source = INADDR_LOOPBACK, int rcvBuf = 0);
    ~ScriptedClient();
    ScriptedClient(const ScriptedClient&) = delete;
    ScriptedClient& operator=(const ScriptedClient&) = delete;

    // Connecting
    // Binds the next connection to a local address ("127.0.0.2": this machine, another address).
    bool Bind(const std::string& address);
    // Connects to host:port (a numeric IPv4 or IPv6 address) and waits until connected; rcvBuf > 0
    // shrinks the receive buffer first. The greeting is left unread. A bound source address
    // applies to IPv4 connections.
    bool Connect(int port, int rcvBuf = 0, const std::string& host = "127.0.0.1");
    // Connects and reads the greeting; true when it is a 220 reply.
    bool ConnectGreeted(int port);
    void Close();
    // Ends the connection abortively (SO_LINGER 0): the server sees a reset, not a normal close.
    void Reset();
    int Handle() const { return FFd; }
    int LocalPort() const; // the port of our end

    // Lines
    void SendRaw(const std::string& bytes); // all bytes, waiting while the network is full
    void SendLine(const std::string& line) { SendRaw(line + "\r\n"); }
    // The next reply line without its CR LF; "<timeout>" or "<closed>" when none comes.
    std::string ReadLine(int timeoutMs = 10000);
    // Sends a line and gives the next reply line.
    std::string Cmd(const std::string& line, int timeoutMs = 10000);
    // Sends NOOP and checks that its reply is the next line: whatever the server sent before it
    // (and should not have) is caught, without waiting for a time in which nothing comes.
    ::testing::AssertionResult NothingBeforeNoop();
    // True when the server closed the connection (end of stream or reset) within the time.
    bool WaitClosed(int timeoutMs = 10000);
    // Everything received until the server closes (lines split as by ReadLine).
    std::vector<std::string> ReadUntilClosed(int timeoutMs = 10000);
    // Sends USER and PASS and checks the replies.
    bool Login(const std::string& user, const std::string& password);

    // Whole replies
    // Reads the next complete reply (a multi-line one joined by "\n").
    QString Reply();
    // Sends one line (CR LF appended) and gives the complete reply.
    QString Command(const QString& line);
    // USER + PASS; the reply to PASS.
    QString LoginReply(const QString& user, const QString& password);
    // Opens a passive data connection (PASV), sends `line`, and gives everything received on
    // the data connection; `replies` receives the 150 reply and the closing reply.
    QByteArray Download(const QString& line, QStringList* replies = nullptr);
    // Opens a passive data connection, sends `line`, writes `data` and closes; the replies.
    QStringList Upload(const QString& line, const QByteArray& data);
    // PASV alone: the port the server listens on (0, with the reply in `failure`, when refused).
    quint16 Passive(QString* failure);
    // A data connection to that port, made now.
    static std::unique_ptr<QTcpSocket> ConnectData(quint16 port, QString* failure);

    // Raw bytes
    // Bytes the system took now (0 when it takes none).
    size_t TrySend(const QByteArray& bytes);
    // Sends everything, turning the event loop while the system takes nothing; false on time-out.
    bool Send(const QByteArray& bytes);
    // Reads what has come into `received`; true once the server has closed the connection.
    bool Read();
    // Waits until `text` is among the received bytes; false on time-out or close.
    bool WaitFor(const QByteArray& text, int timeoutMs = 10000);

    QByteArray received; // what has come and no line or reply read has taken yet
    bool closed = false; // the server closed the connection (end of stream or reset)

private:
    bool Open(int port, uint32_t source, int rcvBuf, const std::string& host); // starts connecting
    bool TakeLine(std::string* line); // the first complete line of `received`
    std::unique_ptr<QTcpSocket> OpenPassive(QString* failure);

    int FFd = -1;
    uint32_t FSource = 0; // host order; 0: any
};
