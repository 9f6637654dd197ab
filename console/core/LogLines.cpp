#include "LogLines.h"

#include "FtpCtrlSocket.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace LogLines {

namespace {

QString clientLine(const QString& stamp, const char* marker, const QString& client, const QString& text) {
    const QLatin1String mark(marker);
    QString line;
    line.reserve(stamp.size() + mark.size() + client.size() + text.size());
    line.append(stamp).append(mark).append(client).append(text);
    return line;
}

} // namespace

QString NoticeLine() {
    // Short enough to be read whole in the log pane of a window of its design size.
    return QStringLiteral("Friends log in with any name and the access password.");
}

QString LongTimeFormatWithoutZone(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    // Walk the format, keeping quoted literals as they are and dropping every unquoted run of
    // 't' (the time-zone field) together with the blanks that separate it from the rest.
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            result += c;
            continue;
        }
        if (!quoted && c == QLatin1Char('t')) {
            while (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('t'))
                ++i;
            while (!result.isEmpty() && result.back().isSpace())
                result.chop(1);
            // A zone field at the start leaves blanks after it: skip them too.
            if (result.isEmpty())
                while (i + 1 < format.size() && format.at(i + 1).isSpace())
                    ++i;
            continue;
        }
        result += c;
    }
    return result.trimmed();
}

QString TimeStamp(const QLocale& locale) {
    // A busy server writes thousands of lines a second, and the text changes once a second:
    // it is made once per second and locale, not once per line.
    struct Made {
        qint64 second = -1;
        QLocale locale;
        QString text;
    };
    static Made last;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != last.second || locale != last.locale) {
        last.text = TimeStampAt(QDateTime::fromSecsSinceEpoch(now), locale);
        last.second = now;
        last.locale = locale;
    }
    return last.text;
}

QString TimeStampAt(const QDateTime& moment, const QLocale& locale) {
    return locale.toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(moment.time(), LongTimeFormatWithoutZone(locale));
}

QString Printable(const std::string& bytes) {
    // Most of what a log shows is plain ASCII: it needs no decoding and nothing replaced.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const QString decoded = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString text;
    text.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        char32_t u = decoded[i].unicode();
        qsizetype units = 1;
        if (decoded[i].isHighSurrogate() && i + 1 < decoded.size() && decoded[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(decoded[i], decoded[i + 1]);
            units = 2;
        }
        // Format characters are invisible yet act on what a reader sees: the direction controls
        // (U+202E and its kin) reverse the text after them, others hide or join characters.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029 ||
            QChar::category(u) == QChar::Other_Format)
            text += QLatin1Char('?');
        else
            text += decoded.mid(i, units);
        i += units - 1;
    }
    return text;
}

QString ClientPart(TFtpCtrlSocket& client) {
    return Printable(client.UserName) + QLatin1Char('@') + Printable(client.PeerAddr());
}

QString ServerStarted(const QString& stamp) {
    return stamp + QLatin1String("! Server started");
}

QString ServerStopped(const QString& stamp) {
    return stamp + QLatin1String("! Server stopped");
}

QString StartFailed(const QString& stamp, const QString& error) {
    return stamp + QLatin1String("! Server could not start: ") + Printable(error.toStdString());
}

QString Connected(const QString& stamp, const QString& client) {
    return clientLine(stamp, "! ", client, QStringLiteral(" connected"));
}

QString Disconnected(const QString& stamp, const QString& client) {
    return clientLine(stamp, "! ", client, QStringLiteral(" disconnected"));
}

QString Command(const QString& stamp, const QString& client, const std::string& keyword,
                const std::string& params) {
    const QString shownParams = keyword == "PASS" ? QLatin1String(kPasswordMask) : Printable(params);
    return clientLine(stamp, "< ", client,
                      QLatin1Char(' ') + Printable(keyword) + QLatin1Char(' ') + shownParams);
}

QStringList Answer(const QString& stamp, const QString& client, const std::string& reply) {
    QStringList lines;
    size_t start = 0;
    while (true) {
        const size_t end = reply.find("\r\n", start);
        const std::string piece =
            reply.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (lines.isEmpty())
            lines << clientLine(stamp, "> ", client, QLatin1Char(' ') + Printable(piece));
        else
            lines << Printable(piece);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

QString Authenticated(const QString& stamp, const QString& client, const std::string& userName, bool tls) {
    return clientLine(stamp, "! ", client,
                      QStringLiteral(" User '") + Printable(userName) + QStringLiteral("' is authenticated") +
                          (tls ? QStringLiteral(" (TLS)") : QString()));
}

QString TlsFailed(const QString& stamp, const QString& client, const std::string& reason) {
    return clientLine(stamp, "! ", client, QStringLiteral(" TLS handshake failed: ") + Printable(reason));
}

QString DataError(const QString& stamp, const QString& client, DataEvent event, unsigned short error) {
    const char* text = "";
    switch (event) {
    case DataEvent::StorSessionConnected:
        text = " Data session failed to open. Error #";
        break;
    case DataEvent::StorSessionClosed:
    case DataEvent::RetrSessionClosed:
        text = " Data session closed. Error #";
        break;
    case DataEvent::RetrSessionConnected:
        text = " Data session connected. Error #";
        break;
    case DataEvent::RetrDataSent:
        text = " Data sent. Error #";
        break;
    }
    return clientLine(stamp, "! ", client, QLatin1String(text) + QString::number(error));
}

QString VirtualDir(const QString& stamp) {
    return stamp + QLatin1String("! VIRTUAL DIR");
}

QString VirtualFile(const QString& stamp) {
    return stamp + QLatin1String("! VIRTUAL FILE");
}

QString NoClient(const QString& stamp) {
    return stamp + QLatin1String("No client");
}

QString ClientEntry(const QString& stamp, int number, const std::string& userName,
                    const std::string& peerAddr, const std::string& peerPort) {
    return stamp + QLatin1String("Client ") + QString::number(number) + QLatin1String(": ") +
           Printable(userName) + QLatin1Char('@') + Printable(peerAddr) + QLatin1Char('/') +
           Printable(peerPort);
}

QString NotShown(const QString& stamp, const QString& address, int count) {
    return stamp + QLatin1String("! ") + QString::number(count) + QLatin1String(" more lines from ") +
           Printable(address.toStdString()) + QLatin1String(" not shown");
}

} // namespace LogLines
