#include "core/InvitationLink.h"

#include <QByteArray>
#include <QHostAddress>

namespace {

const QString kLineBreak = QStringLiteral("\r\n");
constexpr uint kDefaultFtpPort = 21;
constexpr uint kDefaultHttpsPort = 443;

// Characters kept as they are inside the user-info of the ftp:// link besides the unreserved
// ones: the sub-delimiters that name no part of a login. ':' '@' '/' '?' '#' '%' ';' and
// everything else are encoded, so a client splits the user-info exactly as it was meant.
const QByteArray kUserInfoKeep = "!$&'()*,=";

// Characters kept as they are in a mailto: recipient or header value besides the unreserved
// ones. '&' '=' '#' '%' '?' '/' and '+' (which some mail programs read as a blank) are encoded.
const QByteArray kMailtoKeep = "!$'()*,;:@";

QString Encoded(const QString& text, const QByteArray& keep) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

} // namespace

namespace InvitationLink {

QString Subject() {
    return QStringLiteral("Corvale File Sharing Invitation");
}

QString WithoutBlanks(const QString& text) {
    QString result = text;
    result.remove(QLatin1Char(' '));
    return result;
}

QString FtpLink(const InvitationFields& fields) {
    QString link = QStringLiteral("ftp://");
    link += Encoded(fields.nickname, kUserInfoKeep);
    link += QLatin1Char(':');
    link += Encoded(fields.password, kUserInfoKeep);
    link += QLatin1Char('@');
    link += HostPart(fields.hostAddress);
    link += PortPart(fields.portText);
    return link;
}

QString HostPart(const QString& hostText) {
    const QString host = WithoutBlanks(hostText);
    QHostAddress address;
    if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol) return host;
    // A zone names an interface of this computer: it means nothing on the friend's.
    address.setScopeId(QString());
    QUrl url;
    url.setHost(address.toString());
    return url.authority(QUrl::FullyEncoded);
}

QString PortPart(const QString& portText) {
    bool ok = false;
    const uint port = portText.trimmed().toUInt(&ok, 10);
    if (!ok || port == 0 || port > 65535 || port == kDefaultFtpPort) return QString();
    return QLatin1Char(':') + QString::number(port);
}

QString WebLink(const InvitationFields& fields) {
    bool ok = false;
    const uint port = fields.webPortText.trimmed().toUInt(&ok, 10);
    const QString portPart = ok && port > 0 && port <= 65535 && port != kDefaultHttpsPort
                                 ? QLatin1Char(':') + QString::number(port)
                                 : QString();
    return QStringLiteral("https://") + HostPart(fields.hostAddress) + portPart + QLatin1Char('/');
}

QString Body(const InvitationFields& fields) {
    const QString emptyLine = kLineBreak + kLineBreak;
    QString links = FtpLink(fields);
    if (!fields.webPortText.trimmed().isEmpty())
        links =
            WebLink(fields) + emptyLine +
            QStringLiteral("Open it in your web browser: paste the whole link into the address bar at the "
                           "top, not into a search box. The page asks for the password: ") +
            fields.password + emptyLine + QStringLiteral("For an FTP program, use this link instead:") +
            emptyLine + links;
    return fields.sender + QStringLiteral(" has sent this invitation in order to share files with you.") +
           emptyLine + QStringLiteral("In order to access these files click on the link below.") + emptyLine +
           links + emptyLine +
           (fields.encryptionNote.isEmpty() ? QString() : fields.encryptionNote + emptyLine) +
           QStringLiteral("If you cannot connect then ") + fields.sender +
           QStringLiteral(" may no longer be online or may have changed the password.") + emptyLine +
           QStringLiteral("To get your own Corvale Server or for additional support visit ") +
           fields.makerWebAddress;
}

QUrl MailtoLink(const InvitationFields& fields) {
    const QString link = QStringLiteral("mailto:") + Encoded(fields.recipient, kMailtoKeep) +
                         QStringLiteral("?Subject=") + Encoded(Subject(), kMailtoKeep) +
                         QStringLiteral("&Body=") + Encoded(Body(fields), kMailtoKeep);
    return QUrl(link, QUrl::StrictMode);
}

} // namespace InvitationLink
