// The lines of the activity log: their time stamp, markers, client part and texts. Shared by the
// main window's log pane and the brindle-share command, so both write exactly the same lines.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <string>

class TFtpCtrlSocket;

namespace LogLines {

// What the log shows in place of the parameters of PASS: always the same text, whatever the
// password, so that neither the password nor its length can be read from the log.
inline constexpr const char* kPasswordMask = "********";

// The notice line added at each start request (it has no time stamp).
QString NoticeLine();

// The user's regional long time format without its time-zone part.
QString LongTimeFormatWithoutZone(const QLocale& locale);

// The time stamp: the date in the short date format of `locale`, one space, the time in its long
// time format without a time-zone suffix, of the current second.
QString TimeStamp(const QLocale& locale = QLocale::system());
QString TimeStampAt(const QDateTime& moment, const QLocale& locale = QLocale::system());

// Text from a client made safe for a one-line display: control characters (which could move the
// cursor of a terminal or start a line of their own) and invisible format characters (such as the
// direction controls that reverse what follows them) become '?'. Bytes that are not UTF-8 are
// shown as the replacement character.
QString Printable(const std::string& bytes);

// UserName "@" PeerAddr, read from the client now.
QString ClientPart(TFtpCtrlSocket& client);

// The lines, each beginning with `stamp` (pass TimeStamp()).
QString ServerStarted(const QString& stamp);
QString ServerStopped(const QString& stamp);
// A start that failed, with the error as the socket layer or the server worded it.
QString StartFailed(const QString& stamp, const QString& error);
QString Connected(const QString& stamp, const QString& client);
QString Disconnected(const QString& stamp, const QString& client);
// A received command line; the parameters of PASS are replaced by the mask.
QString Command(const QString& stamp, const QString& client, const std::string& keyword,
                const std::string& params);
// A reply; a reply of several lines (CR LF between them) gives several lines, only the first
// with the stamp and the client part.
QStringList Answer(const QString& stamp, const QString& client, const std::string& reply);
// "... User 'ann' is authenticated", with " (TLS)" after it when the control connection is encrypted.
QString Authenticated(const QString& stamp, const QString& client, const std::string& userName,
                      bool tls = false);
// "... TLS handshake failed: REASON" (the reason made printable).
QString TlsFailed(const QString& stamp, const QString& client, const std::string& reason);

// The data-connection error lines (written only when the error number is not 0).
enum class DataEvent {
    StorSessionConnected, // "Data session failed to open."
    StorSessionClosed,    // "Data session closed."
    RetrSessionConnected, // "Data session connected."
    RetrDataSent,         // "Data sent."
    RetrSessionClosed,    // "Data session closed."
};
QString DataError(const QString& stamp, const QString& client, DataEvent event, unsigned short error);

QString VirtualDir(const QString& stamp);
QString VirtualFile(const QString& stamp);

// "&List clients": "No client", or "Client " number ": " user "@" address "/" port.
QString NoClient(const QString& stamp);
QString ClientEntry(const QString& stamp, int number, const std::string& userName,
                    const std::string& peerAddr, const std::string& peerPort);

// Lines a client that had not logged in made the log write beyond its share of a second:
// "! 1234 more lines from 1.2.3.4 not shown".
QString NotShown(const QString& stamp, const QString& address, int count);

} // namespace LogLines
