// The "Encryption" setting: when the FTP server offers TLS, when it requires it, and what the
// window, brindle-share and the invitation say about it in plain words.
//
// - Automatic (the default): TLS is offered only with a certificate that FTP programs can check
//   (the user's own or the automatic one). With the self-signed one AUTH is refused, since no FTP
//   program falls back to plain after a certificate it cannot check, and lftp, which tries TLS by
//   itself, would stop working.
// - Always offer: TLS is offered with whatever certificate is in force.
// - Required: a login, and every data connection, needs TLS.
// - Off: TLS is never offered.
#pragma once

#include "core/CertificateStore.h"

#include <QString>
#include <QStringList>

enum class EncryptionMode { Automatic, AlwaysOffer, Required, Off };

namespace EncryptionPolicy {

// "Automatic", "Always offer", "Required", "Off": the names the window shows and Brindle.ini keeps.
QString ModeName(EncryptionMode mode);
QStringList ModeNames();
// The mode of a name (also brindle-share's "automatic", "always", "required", "off", any case);
// false when the text names none.
bool ParseMode(const QString& text, EncryptionMode& mode);

// AUTH is accepted under the mode with the certificate in force.
bool OffersTls(EncryptionMode mode, CertificateStore::Kind kind);
// A client may log in, or open a data connection, without TLS.
bool AllowsPlain(EncryptionMode mode);

// One line: whether connections are encrypted and, if not, why not.
QString StatusLine(EncryptionMode mode, const CertificateStore::InForce& inForce);
// "SHA-256 fingerprint: AB:CD:…" of the certificate in force ("" when none).
QString FingerprintLine(const CertificateStore::InForce& inForce);
// The invitation's paragraph about encryption ("" when TLS is not offered).
QString InvitationNote(EncryptionMode mode, const CertificateStore::InForce& inForce);

} // namespace EncryptionPolicy
