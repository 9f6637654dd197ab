#pragma once

#include <QImage>
#include <QSize>

// What the friend and the mail program show: drawn here, since these are other programs.

namespace FriendSide {

// The invitation as a new message in the user's mail program, ready to send.
QImage composedInvitation(QSize outer);
// The invitation as the friend's mail program shows it.
QImage receivedInvitation(QSize outer);
// The login box a web browser or FTP client shows for a server that asks for a password.
QImage loginBox(QSize outer);
// The shared folder as the friend's web browser lists it.
QImage sharedFolderInBrowser(QSize outer);
// The main window of the larger edition: users, their folders and their downloads.
QImage largerEdition(QSize outer);

} // namespace friendside
