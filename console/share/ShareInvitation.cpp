/*
 * Builds the invitation's lines for the terminal from values the caller supplies; it keeps no
 * state, so the same input gives the same lines.
 */
#include "ShareInvitation.h"

#include "core/InvitationLink.h"

namespace ShareInvitation {

QStringList Lines(const QString& address, int port, const QString& encryptionNote, int webPort) {
    if (address.isEmpty() || port <= 0) return {};
    QStringList lines;
    if (webPort > 0) {
        InvitationFields fields;
        fields.hostAddress = address;
        fields.webPortText = QString::number(webPort);
        lines << QStringLiteral("Invitation web link: %1 (the page asks for the access password)")
                     .arg(InvitationLink::WebLink(fields));
    }
    // The format has no colon between host and port, so PortPart has to bring its own.
    lines << QStringLiteral("Invitation link: ftp://%1%2 (any name, the access password)")
                 .arg(InvitationLink::HostPart(address), InvitationLink::PortPart(QString::number(port)));
    if (!encryptionNote.isEmpty()) lines << QStringLiteral("Invitation note: ") + encryptionNote;
    return lines;
}

} // namespace ShareInvitation
