#pragma once

#include <QString>

// A password that begins or ends with a blank (a space, a tab, any control character) can never
// log in: an FTP client's PASS line loses what stands at its ends before the server compares it.
// The window refuses such a password at Start, and the mail wizard does not send it.
namespace PasswordEdges {

// True when the first or the last character is one the login line drops.
bool HasEdgeBlank(const QString& password);

// Why the password is refused, and what to do.
QString RefusalText();

} // namespace PasswordEdges
