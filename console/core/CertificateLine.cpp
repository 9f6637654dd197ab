/*
 * Words the line about the certificate in force. The store's choice picks the sentence, the
 * credential gives the date, and the automatic certificate's state explains a self-signed one.
 * Text expects a credential with each kind but None, as CertificateStore::Choose delivers it.
 */
#include "core/CertificateLine.h"

#include "core/AutomaticCertificate.h"
#include "core/EncryptionPolicy.h"

#include <QDateTime>

namespace {

QString until(const TlsCredential& credential) {
    return QDateTime::fromSecsSinceEpoch(credential.NotAfter(), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

const QString kWarning = QStringLiteral(
    "friends' programs show a warning the friend must accept, comparing the fingerprint (browsers say the "
    "connection is not private; lftp and curl refuse it unless they are told the fingerprint).");

// Why no automatic public certificate is in force.
QString whyNone(const CertificateStore::InForce& inForce, const AutomaticCertificate& automatic,
                bool switchedOn, EncryptionMode mode) {
    // The first match wins, so the order matters: trouble with the user's own certificate hides
    // the state of the automatic one, and a round under way hides the last failure.
    if (!inForce.problem.isEmpty()) return inForce.problem;
    if (!switchedOn) return QStringLiteral("the automatic certificate is switched off");
    if (mode == EncryptionMode::Off)
        return QStringLiteral("encryption is off, so no public certificate is asked for");
    if (automatic.obtaining()) return QStringLiteral("an automatic public certificate is being obtained now");
    // One arg call fills both markers, so a %2 inside the failure's text is not taken for one.
    if (!automatic.lastFailure().isEmpty())
        return QStringLiteral("no automatic public certificate: %1; next try at %2")
            .arg(automatic.lastFailure(),
                 automatic.nextTry().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")));
    return QStringLiteral("no automatic public certificate yet");
}

} // namespace

namespace CertificateLine {

QString Text(const CertificateStore::InForce& inForce, const AutomaticCertificate& automatic, bool switchedOn,
             EncryptionMode mode) {
    const TlsCredential* credential = inForce.credential.get();
    switch (inForce.kind) {
    case CertificateStore::Kind::Automatic:
        // StatusText speaks for the automatic object's own certificate; when that has none in
        // force but the store read a pair from the folder, the date comes from the pair.
        if (automatic.inForce()) return automatic.StatusText();
        return QStringLiteral(
                   "Certificate: automatic public certificate, valid until %1; friends' programs trust "
                   "it without a warning.")
            .arg(until(*credential));
    case CertificateStore::Kind::Own:
        if (credential->SelfIssued())
            return QStringLiteral(
                       "Certificate: your own, made by itself (no authority vouches for it), valid "
                       "until %1; ")
                       .arg(until(*credential)) +
                   kWarning;
        return QStringLiteral(
                   "Certificate: your own, valid until %1; friends' programs show no warning if an "
                   "authority they trust issued it for the address they use, otherwise a warning the "
                   "friend must accept, comparing the fingerprint.")
            .arg(until(*credential));
    // Reached also when the user's own certificate was given but refused: the reason then stands
    // in the brackets.
    case CertificateStore::Kind::SelfSigned:
        return QStringLiteral("Certificate: self-signed (%1), valid until %2; ")
                   .arg(whyNone(inForce, automatic, switchedOn, mode), until(*credential)) +
               kWarning;
    // There is no credential to read a date from here, so until must not be called.
    case CertificateStore::Kind::None:
        break;
    }
    return QStringLiteral("Certificate: none (%1); friends' programs cannot encrypt the connection.")
        .arg(!inForce.problem.isEmpty() ? inForce.problem : QStringLiteral("none could be made or read"));
}

} // namespace CertificateLine
