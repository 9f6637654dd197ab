// One request to the certificate authority and its reply, on Qt Network, asynchronous: every
// exchange is bounded in time (the whole exchange, not only silence) and in size (a reply larger
// than the bound is cut off and reported), redirects are not followed, and each reply's nonce is
// kept for the next signed request.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

struct AcmeReply {
    int status = 0; // the HTTP status; 0 when no reply came
    QByteArray body;
    QByteArray nonce;           // Replay-Nonce
    QString location;           // Location
    QByteArray contentType;     // Content-Type
    int retryAfterSeconds = -1; // Retry-After, when given (seconds or a date)
    QString failure;            // why no (whole) reply came, in plain words; empty when one did
};

class AcmeExchange : public QObject {
public:
    using Done = std::function<void(const AcmeReply&)>;

    explicit AcmeExchange(QObject* parent = nullptr);

    // Certificates trusted for the authority's own https address beside the system's roots
    // (a test authority's root); none by default.
    void SetExtraRoots(const QList<QSslCertificate>& roots) { extraRoots_ = roots; }
    void SetLimits(int timeoutMs, qint64 maxReplyBytes) {
        timeoutMs_ = timeoutMs;
        maxReplyBytes_ = maxReplyBytes;
    }
    qint64 maxReplyBytes() const { return maxReplyBytes_; }
    int timeoutMs() const { return timeoutMs_; }

    void Get(const QString& url, Done done);
    void Head(const QString& url, Done done);
    // A signed request (application/jose+json).
    void Post(const QString& url, const QByteArray& body, Done done);
    // Ends every exchange under way; their Done is not called.
    void AbortAll();

    // Reads a Retry-After value: seconds, or an HTTP date (seconds from now); -1 when neither.
    static int RetryAfterSeconds(const QByteArray& value);

private:
    void Send(QNetworkReply* reply, Done done);

    QNetworkAccessManager* network_;
    QList<QSslCertificate> extraRoots_;
    int timeoutMs_ = 20000;
    qint64 maxReplyBytes_ = 256 * 1024;
};
