/*
 * Checks both ends of a password for blanks and supplies the refusal text.
 */
#include "core/PasswordEdges.h"

namespace {

bool dropped(QChar c) {
    // Covers codes 0 to 32, but not the no-break space (160).
    return c.unicode() <= 32;
}

} // namespace

namespace PasswordEdges {

bool HasEdgeBlank(const QString& password) {
    // front() and back() need a non-empty string.
    return !password.isEmpty() && (dropped(password.front()) || dropped(password.back()));
}

QString RefusalText() {
    return QStringLiteral("The access password begins or ends with a blank. Your friend's FTP program "
                          "drops blanks at either end of a password, so nobody could log in with it. "
                          "Remove them first; blanks inside the password are fine.");
}

} // namespace PasswordEdges
