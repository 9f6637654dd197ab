// Answers the certificate authority's http-01 challenges: a small HTTP listener (requests read by
// libhttp-parser) that gives the key authorization for GET /.well-known/acme-challenge/TOKEN and
// 404 for anything else. It listens only while a challenge is open; each connection gets one
// answer and is closed, and requests are bounded in size, number and time.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

class HttpChallengeResponder : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRequestBytes = 8 * 1024;
    static constexpr int kMaxConnections = 16;
    static constexpr int kRequestTimeoutMs = 10000;

    explicit HttpChallengeResponder(QObject* parent = nullptr);
    ~HttpChallengeResponder() override;

    // Listens on `address` port `port` (0: a free one); false with the reason in `error`.
    bool Listen(const QHostAddress& address, quint16 port, QString& error);
    void Close();
    bool listening() const;
    quint16 port() const;

    void SetAnswer(const QString& token, const QByteArray& keyAuthorization);
    void ClearAnswers();

    // The path a challenge's token is asked under.
    static QByteArray PathOf(const QString& token);

signals:
    // A request came from `peer` for `path`; `answered`: it got a key authorization.
    void asked(const QString& peer, const QString& path, bool answered);

private:
    void Accept();
    void Answer(QTcpSocket* socket, unsigned method, const QByteArray& url);

    QTcpServer* listener_;
    QHash<QByteArray, QByteArray> answers_; // path -> key authorization
};
