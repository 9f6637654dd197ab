// What brindle-share says a friend needs, as the window's invitation does: the ftp:// link at the
// address and port friends reach (without the password: the sharer gives it by other means, and
// it must not land in a log), and the invitation's paragraph about encryption with the
// fingerprint of the certificate in force. Written again whenever that certificate changes.
#pragma once

#include <QString>
#include <QStringList>

namespace ShareInvitation {

// "Invitation link: ftp://203.0.113.5:2121 (any name, the access password)" and, when TLS is
// offered, "Invitation note: …". Empty when no address friends can reach is known.
QStringList Lines(const QString& address, int port, const QString& encryptionNote);

} // namespace ShareInvitation
