/*
 * Keeps the server's certificates as files in one folder and chooses which one is used. Choose
 * tries the user's own pair, then the kept automatic one, then the self-signed one, which is made
 * if no usable one is kept. Pairs are parsed before they are written, the key goes to disk before
 * its certificate, and WritePrivateFile puts each file in place whole. What is read back is
 * checked for expiry, so an outdated pair is passed over.
 */
#include "core/CertificateStore.h"

#include "core/SelfSignedCertificate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool Expired(const TlsCredential& credential) {
    // The last second counts as expired: with NotAfter 1000, a clock at 999 still accepts the
    // certificate and one at 1000 does not.
    return credential.NotAfter() <= QDateTime::currentSecsSinceEpoch();
}

std::shared_ptr<const TlsCredential> ReadPair(const QString& certificateFile, const QString& keyFile,
                                              QString* error) {
    std::string why;
    auto credential = TlsCredential::FromFiles(QFile::encodeName(certificateFile).toStdString(),
                                               QFile::encodeName(keyFile).toStdString(), why);
    if (!credential && error) *error = QString::fromStdString(why);
    return credential;
}

} // namespace

CertificateStore::CertificateStore(QString folder) : folder_(std::move(folder)) {}

QString CertificateStore::SelfSignedCertificateFile() const {
    return folder_ + QStringLiteral("/SelfSigned.pem");
}
QString CertificateStore::SelfSignedKeyFile() const {
    return folder_ + QStringLiteral("/SelfSigned.key");
}
QString CertificateStore::AutomaticCertificateFile() const {
    return folder_ + QStringLiteral("/Automatic.pem");
}
QString CertificateStore::AutomaticKeyFile() const {
    return folder_ + QStringLiteral("/Automatic.key");
}

bool CertificateStore::WritePrivateFile(const QString& path, const std::string& bytes, QString* error) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    // O_EXCL refuses a file that exists, which is why a leftover .new is unlinked first. Mode 0600
    // applies from creation, so the key is not readable by other users even while it is being
    // written.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0;
    // errno is copied at each failure, as close and unlink below may overwrite it before the
    // message is made.
    int saved = errno;
    for (size_t done = 0; ok && done < bytes.size();) {
        // write may take only part: of 3000 bytes it may accept 1000, and the next turn starts at
        // byte 1000 with 2000 left.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            saved = errno;
            ok = false;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    // The bytes must be on disk before the rename, or a power cut could leave the final name on an
    // incomplete file.
    if (ok && ::fsync(fd) != 0) {
        saved = errno;
        ok = false;
    }
    if (fd >= 0) ::close(fd);
    // The rename replaces the target in one step, so a reader finds the old file or the new one.
    // Until then a failure leaves the old file untouched.
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        saved = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        if (error)
            *error =
                QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(saved)));
    }
    return ok;
}

std::shared_ptr<const TlsCredential> CertificateStore::SelfSigned(const QStringList& names, QString* error) {
    return SelfSigned(Names([names] { return names; }), error);
}

std::shared_ptr<const TlsCredential> CertificateStore::SelfSigned(const Names& names, QString* error) {
    // A kept pair is reused until it expires, even if the names have changed, so the fingerprint
    // stays the same. One that cannot be read is replaced like an expired one.
    if (QFile::exists(SelfSignedCertificateFile())) {
        auto kept = ReadPair(SelfSignedCertificateFile(), SelfSignedKeyFile(), nullptr);
        if (kept && !Expired(*kept)) return kept;
    }
    QDir().mkpath(folder_);
    const CertificatePem made = SelfSignedCertificate::Make(names ? names() : QStringList(), kSelfSignedDays);
    std::string why;
    auto credential = TlsCredential::FromPem(made.certificate, made.key, why);
    if (!credential) {
        if (error) *error = QStringLiteral("cannot make a certificate: ") + QString::fromStdString(why);
        return nullptr;
    }
    // The key first: a certificate is never kept without its key.
    if (!WritePrivateFile(SelfSignedKeyFile(), made.key, error) ||
        !WritePrivateFile(SelfSignedCertificateFile(), made.certificate, error))
        return credential; // used for this run, made again next time
    return credential;
}

std::shared_ptr<const TlsCredential> CertificateStore::ReadOwn(const QString& certificateFile,
                                                               const QString& keyFile, QString* error) {
    QString why;
    // Without a key file, the key is expected in the certificate's own file.
    auto credential = ReadPair(certificateFile, keyFile.isEmpty() ? certificateFile : keyFile, &why);
    if (!credential) {
        if (error) *error = QStringLiteral("your certificate cannot be used: ") + why;
        return nullptr;
    }
    if (Expired(*credential)) {
        if (error)
            *error =
                QStringLiteral("your certificate expired on %1")
                    .arg(
                        QDateTime::fromSecsSinceEpoch(credential->NotAfter(), Qt::UTC).toString(Qt::ISODate));
        return nullptr;
    }
    return credential;
}

bool CertificateStore::InstallAutomatic(const std::string& certificatePem, const std::string& keyPem,
                                        QString* error) {
    std::string why;
    // A pair that does not load leaves the installed files alone.
    if (!TlsCredential::FromPem(certificatePem, keyPem, why)) {
        if (error) *error = QString::fromStdString(why);
        return false;
    }
    QDir().mkpath(folder_);
    return WritePrivateFile(AutomaticKeyFile(), keyPem, error) &&
           WritePrivateFile(AutomaticCertificateFile(), certificatePem, error);
}

std::shared_ptr<const TlsCredential> CertificateStore::Automatic() const {
    if (!QFile::exists(AutomaticCertificateFile())) return nullptr;
    auto credential = ReadPair(AutomaticCertificateFile(), AutomaticKeyFile(), nullptr);
    return credential && !Expired(*credential) ? credential : nullptr;
}

CertificateStore::InForce CertificateStore::Choose(const QString& ownCertificateFile,
                                                   const QString& ownKeyFile, const QStringList& names) {
    return Choose(ownCertificateFile, ownKeyFile, Names([names] { return names; }));
}

CertificateStore::InForce CertificateStore::Choose(const QString& ownCertificateFile,
                                                   const QString& ownKeyFile, const Names& names) {
    InForce out;
    if (!ownCertificateFile.isEmpty()) {
        // The problem stays in out even if a later choice succeeds, so that the reason for the
        // fallback can be shown.
        out.credential = ReadOwn(ownCertificateFile, ownKeyFile, &out.problem);
        if (out.credential) {
            out.kind = Kind::Own;
            return out;
        }
    }
    if ((out.credential = Automatic())) {
        out.kind = Kind::Automatic;
        return out;
    }
    QString why;
    out.credential = SelfSigned(names, &why);
    out.kind = out.credential ? Kind::SelfSigned : Kind::None;
    // why may be filled even with a credential, when it could not be written to disk. The own
    // certificate's problem has precedence.
    if (out.problem.isEmpty()) out.problem = why;
    return out;
}
