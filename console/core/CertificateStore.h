// The certificates the server can present, kept in the settings folder: the self-signed one made
// on first start (SelfSigned.pem, its key SelfSigned.key), an automatic one installed by the
// certificate client (Automatic.pem, Automatic.key), and the user's own files, read where they
// lie. Key files are written owner-only (0600).
#pragma once

#include "TlsContext.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class CertificateStore {
public:
    enum class Kind { None, SelfSigned, Own, Automatic };

    struct InForce {
        std::shared_ptr<const TlsCredential> credential; // null when none can be had
        Kind kind = Kind::None;
        // Why a certificate that was asked for is not the one in force ("" when all is well):
        // the user's own files cannot be used, or the self-signed one cannot be kept.
        QString problem;
    };

    // Days a new self-signed certificate is valid (it is made again once it has expired).
    static constexpr int kSelfSignedDays = 5 * 365;

    explicit CertificateStore(QString folder);

    QString SelfSignedCertificateFile() const;
    QString SelfSignedKeyFile() const;
    QString AutomaticCertificateFile() const;
    QString AutomaticKeyFile() const;

    // The self-signed certificate kept in the folder; a new one for `names` (written to the
    // folder) when there is none, it cannot be read or it has expired. Null, with the reason in
    // error, only when no certificate could be made or kept.
    std::shared_ptr<const TlsCredential> SelfSigned(const QStringList& names, QString* error);
    // The same, asking for the names only when a new certificate is made (finding the machine's
    // addresses may take a while).
    using Names = std::function<QStringList()>;
    std::shared_ptr<const TlsCredential> SelfSigned(const Names& names, QString* error);
    // The user's own certificate and key files; null with the reason when they cannot be used
    // (unreadable, too large, not PEM, the key not the certificate's, expired).
    static std::shared_ptr<const TlsCredential> ReadOwn(const QString& certificateFile,
                                                        const QString& keyFile, QString* error);
    // Keeps an automatic certificate (PEM texts) in the folder, replacing the one before.
    bool InstallAutomatic(const std::string& certificatePem, const std::string& keyPem, QString* error);
    // The automatic certificate kept in the folder; null when there is none or it has expired.
    std::shared_ptr<const TlsCredential> Automatic() const;

    // The certificate in force: the user's own when files are given (if they cannot be used,
    // the problem says why and the next one is taken), else a valid automatic one, else the
    // self-signed one.
    InForce Choose(const QString& ownCertificateFile, const QString& ownKeyFile, const QStringList& names);
    InForce Choose(const QString& ownCertificateFile, const QString& ownKeyFile, const Names& names);

    // Writes bytes to path through a new owner-only (0600) file renamed into place.
    static bool WritePrivateFile(const QString& path, const std::string& bytes, QString* error);

private:
    QString folder_;
};
