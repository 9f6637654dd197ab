/*
 * Turns an encryption mode and the certificate in force into decisions and into the texts that
 * explain them. OffersTls and AllowsPlain are the decisions; StatusLine and InvitationNote ask
 * OffersTls as well, so the words follow the same rule. The functions keep no state and work from
 * their arguments alone.
 */
#include "core/EncryptionPolicy.h"

namespace EncryptionPolicy {

QString ModeName(EncryptionMode mode) {
    switch (mode) {
    case EncryptionMode::Automatic:
        return QStringLiteral("Automatic");
    case EncryptionMode::AlwaysOffer:
        return QStringLiteral("Always offer");
    case EncryptionMode::Required:
        return QStringLiteral("Required");
    case EncryptionMode::Off:
        return QStringLiteral("Off");
    }
    // Reached only by a value outside the enum, which is given the default mode's name.
    return QStringLiteral("Automatic");
}

// Listed in the enum's order, so an index into this list equals the mode's numeric value.
QStringList ModeNames() {
    return {ModeName(EncryptionMode::Automatic), ModeName(EncryptionMode::AlwaysOffer),
            ModeName(EncryptionMode::Required), ModeName(EncryptionMode::Off)};
}

bool ParseMode(const QString& text, EncryptionMode& mode) {
    // Both sides are compared in lower case and outer blanks are dropped, so " REQUIRED " gives
    // Required. Inner blanks count: "always  offer" with two spaces names no mode.
    const QString t = text.trimmed().toLower();
    for (EncryptionMode m : {EncryptionMode::Automatic, EncryptionMode::AlwaysOffer, EncryptionMode::Required,
                             EncryptionMode::Off})
        if (t == ModeName(m).toLower()) {
            mode = m;
            return true;
        }
    // The short form is not a lower-cased mode name, so the loop above cannot match it.
    if (t == QLatin1String("always")) {
        mode = EncryptionMode::AlwaysOffer;
        return true;
    }
    // mode is left untouched, so a default the caller put there survives.
    return false;
}

bool OffersTls(EncryptionMode mode, CertificateStore::Kind kind) {
    // Without a certificate there is nothing to present in a handshake, so even Required gives
    // false.
    if (kind == CertificateStore::Kind::None) return false;
    switch (mode) {
    case EncryptionMode::Automatic:
        // A self-signed certificate gives false here, while the same certificate under AlwaysOffer
        // gives true.
        return kind == CertificateStore::Kind::Own || kind == CertificateStore::Kind::Automatic;
    case EncryptionMode::AlwaysOffer:
    case EncryptionMode::Required:
        return true;
    case EncryptionMode::Off:
        return false;
    }
    return false;
}

// Depends on the mode alone, not on the certificate: with Required and Kind::None, OffersTls and
// this are both false, so plain logins are not let in as a substitute.
bool AllowsPlain(EncryptionMode mode) {
    return mode != EncryptionMode::Required;
}

namespace {

QString CertificateWords(CertificateStore::Kind kind) {
    switch (kind) {
    case CertificateStore::Kind::Own:
        return QStringLiteral("your own certificate");
    case CertificateStore::Kind::Automatic:
        return QStringLiteral("the automatic certificate");
    case CertificateStore::Kind::SelfSigned:
        return QStringLiteral("the self-signed certificate, whose fingerprint the friend must compare");
    case CertificateStore::Kind::None:
        break;
    }
    return QStringLiteral("no certificate");
}

// Takes the line without its full stop, because the problem goes in brackets before it and the
// caller adds the stop: "Not encrypted: there is no certificate (reason)."
QString WithProblem(const QString& line, const CertificateStore::InForce& inForce) {
    return inForce.problem.isEmpty() ? line
                                     : line + QStringLiteral(" (") + inForce.problem + QLatin1Char(')');
}

} // namespace

// The order of the tests carries the meaning. Off is the reason whatever the certificate, and a
// missing certificate comes next; what then still fails OffersTls can only be Automatic with a
// self-signed certificate, which is what the third sentence tells the user.
QString StatusLine(EncryptionMode mode, const CertificateStore::InForce& inForce) {
    if (mode == EncryptionMode::Off)
        return QStringLiteral(
            "Not encrypted: encryption is off, so passwords and files cross the Internet in "
            "clear.");
    if (inForce.kind == CertificateStore::Kind::None)
        return WithProblem(QStringLiteral("Not encrypted: there is no certificate"), inForce) +
               QLatin1Char('.');
    if (!OffersTls(mode, inForce.kind))
        return WithProblem(
                   QStringLiteral("Not encrypted: the certificate is self-signed, which FTP programs cannot "
                                  "check; choose \"Always offer\" or a certificate of your own"),
                   inForce) +
               QLatin1Char('.');
    if (mode == EncryptionMode::Required)
        return WithProblem(QStringLiteral("Always encrypted, with ") + CertificateWords(inForce.kind) +
                               QStringLiteral("; a friend whose FTP program cannot use TLS cannot log in"),
                           inForce) +
               QLatin1Char('.');
    return WithProblem(
               QStringLiteral("Encrypted when the friend's FTP program asks for it (FTP over TLS), with ") +
                   CertificateWords(inForce.kind),
               inForce) +
           QLatin1Char('.');
}

QString FingerprintLine(const CertificateStore::InForce& inForce) {
    if (!inForce.credential) return {};
    return QStringLiteral("SHA-256 fingerprint: ") +
           QString::fromStdString(inForce.credential->Fingerprint());
}

QString InvitationNote(EncryptionMode mode, const CertificateStore::InForce& inForce) {
    // The kind and the credential are tested separately, because OffersTls looks only at the kind
    // and the text below dereferences the credential.
    if (!OffersTls(mode, inForce.kind) || !inForce.credential) return {};
    QString note =
        mode == EncryptionMode::Required
            ? QStringLiteral("This server takes logins only over TLS: turn on \"FTP over TLS\" "
                             "(explicit FTPS) in your FTP program.")
            : QStringLiteral("Your FTP program can encrypt the connection: choose \"FTP over TLS\" "
                             "(explicit FTPS) if it asks.");
    note +=
        QStringLiteral(" The server's certificate has this SHA-256 fingerprint; check that your FTP program "
                       "shows the same: ") +
        QString::fromStdString(inForce.credential->Fingerprint());
    // lftp's setting names a certificate by its SHA-1 fingerprint, so that one is given besides
    // the SHA-256. The note has no full stop until the return, which is why this part begins with
    // one.
    if (inForce.kind == CertificateStore::Kind::SelfSigned)
        note += QStringLiteral(". The certificate is one this computer made itself: your FTP program asks "
                               "whether to trust it (lftp: set ssl:verify-certificate/") +
                QString::fromStdString(inForce.credential->Sha1Fingerprint()) + QStringLiteral(" no)");
    return note + QLatin1Char('.');
}

} // namespace EncryptionPolicy
