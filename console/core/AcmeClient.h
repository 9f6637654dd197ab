// Obtains a certificate for this computer's Internet addresses from a certificate authority that
// speaks ACME (RFC 8555, with IP identifiers of RFC 8738): account (an ES256 key kept in a file),
// new order (the "shortlived" profile when the directory lists it), authorizations, one
// challenge per address answered through an AcmeChallengeSolver, finalize with a fresh key's
// request, the chain downloaded. Asynchronous on the event loop: Obtain() returns at once, and
// one round ends in obtained() or failed(), within a bounded time.
#pragma once

#include "core/AcmeExchange.h"
#include "core/AcmeKey.h"
#include "core/AcmeMessages.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class QTimer;

// Makes the answer to a challenge reachable by the authority, and takes it down again.
class AcmeChallengeSolver {
public:
    virtual ~AcmeChallengeSolver() = default;
    // The challenge types it can answer, most preferred first ("tls-alpn-01", "http-01").
    virtual QStringList Types() const = 0;
    // Makes the answer ready; calls `done` with an empty text once the authority may ask, or
    // with the reason why this type cannot be answered (the next type is then tried).
    virtual void Prepare(const QString& type, const QString& address, const QString& token,
                         const QByteArray& keyAuthorization,
                         std::function<void(const QString& failure)> done) = 0;
    // Takes down every answer made ready (the round has ended, either way).
    virtual void Withdraw() = 0;
};

class AcmeClient : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString directoryUrl;
        QString accountKeyPath;
        QString profile = QStringLiteral("shortlived"); // asked for when the directory lists it
        QList<QSslCertificate> extraRoots;              // trusted for the authority's https address
        int exchangeTimeoutMs = 20000;
        qint64 maxReplyBytes = 256 * 1024;
        int roundTimeoutMs = 180000; // a whole round, from the directory to the chain
        int pollIntervalMs = 1000;   // between looks at a pending authorization or order
    };

    AcmeClient(Settings settings, AcmeChallengeSolver& solver, QObject* parent = nullptr);
    ~AcmeClient() override;

    // The directory of the next round.
    void SetDirectoryUrl(const QString& url) { settings_.directoryUrl = url; }
    void SetExtraRoots(const QList<QSslCertificate>& roots);
    // Starts a round for `addresses`; does nothing while one is under way.
    void Obtain(const QStringList& addresses);
    // Ends a round under way without a signal; its answers are withdrawn.
    void Cancel();
    bool busy() const { return busy_; }

    // The most signed requests answered badNonce in a row before the round gives up.
    static constexpr int kBadNonceRetries = 8;

signals:
    // The chain (leaf first, PEM) and its private key (PEM).
    void obtained(const QByteArray& chainPem, const QByteArray& keyPem, const QString& profile);
    // Why the round failed, in plain words; the authority's Retry-After when it gave one (-1 none).
    void failed(const QString& reason, int retryAfterSeconds);
    // A step of the round worth a log line.
    void progress(const QString& line);

private:
    using Step = std::function<void(const AcmeReply&)>;

    void Fail(const QString& reason, int retryAfterSeconds = -1);
    void Finish();
    void Signed(const QString& url, const QByteArray& payload, Step next, int badNonces = 0);
    void WithNonce(std::function<void()> next);
    void ReadDirectory();
    void NewAccount();
    void NewOrder();
    void NextAuthorization();
    void Answer(const QString& url, const AcmeMessages::Authorization& authorization, int typeIndex);
    void PollAuthorization(const QString& url);
    void PollOrder(std::function<void(const AcmeMessages::Order&)> ready);
    void FinalizeOrder();
    void PollForCertificate(int retryAfterSeconds);
    void DownloadChain(const QString& url);
    void Later(std::function<void()> next, int retryAfterSeconds);
    bool Refused(const AcmeReply& reply, const char* what, std::initializer_list<int> wanted);

    Settings settings_;
    AcmeChallengeSolver& solver_;
    AcmeExchange* exchange_;
    QTimer* deadline_;
    AcmeKey accountKey_;
    AcmeMessages::Directory directory_;
    QString nonce_;
    QString kid_;
    QString orderUrl_;
    AcmeMessages::Order order_;
    QStringList addresses_;
    QStringList pendingAuthorizations_;
    QString profile_;
    QByteArray certificateKeyPem_;
    bool busy_ = false;
    int round_ = 0;
};
