// What brindle-share says a friend needs, as the window's invitation does: the ftp:// link at the
// address and port friends reach (without the password: the sharer gives it by other means, and
// it must not land in a log), and the invitation's paragraph about encryption with the
// fingerprint of the certificate in force. Written again whenever that certificate changes.
#pragma once

#include <QString>
#include <QStringList>

namespace ShareInvitation {

// "Invitation link: ftp://203.0.113.5:2121 (any name, the access password)" and, when TLS is
// offered, "Invitation note: …". Empty when no address friends can reach is known. With the web
// page's port (the one friends reach: the router's external port), first "Invitation web link:
// https://203.0.113.5/ (the page asks for the access password)".
QStringList Lines(const QString& address, int port, const QString& encryptionNote, int webPort = 0);

} // namespace ShareInvitation
