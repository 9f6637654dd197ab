// The automatic publicly trusted certificate for the addresses friends reach this computer at:
// kept across starts, reused while it is valid and names those addresses, renewed at half its
// lifetime and when an address changes, never ordered more often than that; after a failed
// round the next try waits (longer after each failure) and the log says when it will be. On a
// failure the certificate in force stays in force (the last valid one, or none: then the
// self-signed one serves) and the log says why in plain words.
#pragma once

#include "core/AcmeCertificates.h"
#include "core/AcmeClient.h"
#include "core/AcmeSchedule.h"

#include <QDateTime>
#include <QObject>
#include <QSslCertificate>
#include <functional>

class ActivityLog;
class QTimer;

// The certificate authorities' directories offered by the setting.
namespace AcmeDirectory {
inline const QString kProduction = QStringLiteral("https://acme-v02.api.letsencrypt.org/directory");
inline const QString kStaging = QStringLiteral("https://acme-staging-v02.api.letsencrypt.org/directory");
// The production directory: kProduction unless replaced (a program that must not reach the
// Internet, such as a test, hands in another).
QString Production();
void SetProduction(const QString& url);
// "production", "staging" or an https URL; empty for anything else.
QString Resolve(const QString& choice);
} // namespace AcmeDirectory

class AutomaticCertificate : public QObject {
    Q_OBJECT
public:
    struct Settings {
        std::function<bool()> enabled;         // unset: on
        std::function<QString()> directoryUrl; // unset: the production directory
        // Trusted for the authority's own https address (read at each round; unset: none).
        std::function<QList<QSslCertificate>()> extraRoots;
        QString folder; // the settings folder: the account key, and the certificate store
        qint64 basePauseSeconds = AcmeSchedule::kBasePauseSeconds;
        int roundTimeoutMs = 180000;
    };

    AutomaticCertificate(Settings settings, AcmeChallengeSolver& solver, ActivityLog& log,
                         QObject* parent = nullptr);
    ~AutomaticCertificate() override;

    // The addresses friends reach this computer at (the router's external address, …) are
    // known, or changed: the certificate is ordered or renewed if it must be.
    void AddressesKnown(const QStringList& addresses);
    // A round under way is abandoned (the server stopped); the certificate in force stays.
    void Stop();

    // The certificate in force, when there is a valid one (empty otherwise).
    bool inForce() const;
    QByteArray chainPem() const { return inForce() ? chain_ : QByteArray(); }
    QByteArray keyPem() const { return inForce() ? key_ : QByteArray(); }
    const AcmeCertificates::Facts& facts() const { return facts_; }
    bool obtaining() const { return client_.busy(); }
    // The last failure in plain words and when the next try is (empty/invalid when none).
    QString lastFailure() const { return lastFailure_; }
    QDateTime nextTry() const { return nextTry_; }

    // One line for the window and the check: which certificate is in force, until when, and what
    // a friend's program shows.
    QString StatusText() const;
    // "AB:CD:…", as the fingerprint is shown elsewhere.
    static QString FingerprintText(const QByteArray& sha256);

    QString chainPath() const;
    QString keyPath() const;
    QString accountKeyPath() const;
    QString sourcePath() const; // the directory the kept certificate came from
    QString pausePath() const;  // the failed rounds in a row and when the next may be

signals:
    // The certificate in force changed (obtained, or expired).
    void certificateChanged();
    // A round ended, either way.
    void settled();

private:
    void Load();
    void Look();
    void ScheduleLook();
    void Obtained(const QByteArray& chain, const QByteArray& key, const QString& profile);
    void Failed(const QString& reason, int retryAfterSeconds);
    void Line(const QString& text);
    QString directoryUrl() const;
    AcmeSchedule::Facts ScheduleFacts() const;

    Settings settings_;
    ActivityLog& log_;
    AcmeClient client_;
    QTimer* timer_;
    QByteArray chain_, key_;
    QString source_; // the directory the certificate in force came from
    AcmeCertificates::Facts facts_;
    QStringList wanted_;
    int failures_ = 0;
    QString lastFailure_;
    QDateTime nextTry_;
};
