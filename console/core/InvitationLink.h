#pragma once

#include <QString>
#include <QUrl>

// The invitation e-mail: a mailto: link whose subject and body carry a ready-made ftp:// link
// with the friend's nickname, the access password, this computer's address and, when the port
// was chosen by hand, the port. No widgets here: the mail wizard gathers the texts and hands the
// link to the desktop's default mail program.
//
// Every typed text is percent-encoded where it goes, so that the mail program shows exactly the
// message below and the ftp:// link logs in with exactly the nickname and password, whatever
// characters they hold (blanks included: they travel as %20).
struct InvitationFields {
    QString sender;          // the user's own name, as typed
    QString nickname;        // the friend's login name, as typed
    QString password;        // the access password, as typed
    QString hostAddress;     // the address friends connect to (the address label); blanks are removed
    QString recipient;       // the friend's e-mail address, as typed
    QString portText;        // the port the server listens on, in decimal (leading zeros allowed)
    QString makerWebAddress; // closes the last sentence of the message
    QString encryptionNote;  // a paragraph after the link: encryption and the fingerprint ("" : none)
    // The port of the web page for browsers, in decimal; empty when there is none (the message then
    // carries the ftp:// link alone).
    QString webPortText;
};

namespace InvitationLink {

// The subject line of the invitation.
QString Subject();

// The text with every blank (space) removed.
QString WithoutBlanks(const QString& text);

// "ftp://nickname:password@address[:port]", nickname and password percent-encoded as user-info,
// the address as HostPart() writes it. The port part is there whenever the port is not FTP's own
// port 21, so the friend's client knocks where the server listens.
QString FtpLink(const InvitationFields& fields);

// The address as it goes before a ":port": without blanks, and an IPv6 address in brackets, in
// its short form and without a zone ("[2001:db8::5]"). Anything else (an IPv4 address, a host
// name, a text that is no address) goes in as it is.
QString HostPart(const QString& hostText);

// The port part of the link: ":62151", or empty for port 21 (and for a text that is no port).
QString PortPart(const QString& portText);

// "https://address[:port]/": the web page for browsers, without the password (a browser would
// keep it in its history; the page asks for it). No port part for 443.
QString WebLink(const InvitationFields& fields);

// The message body as the mail program shows it: five lines with one empty line between each
// two, separated by CR LF (six with the encryption note, which follows the links). With a web
// page, the https:// link comes first, with how to open it and the password, and the ftp://
// link follows for FTP programs.
QString Body(const InvitationFields& fields);

// The complete mailto: link (recipient, Subject and Body encoded).
QUrl MailtoLink(const InvitationFields& fields);

} // namespace InvitationLink
