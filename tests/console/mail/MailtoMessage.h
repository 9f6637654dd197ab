#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// Reads a mailto: link the way a mail program does: the recipient before '?', then
// name=value pairs split at '&', each percent-decoded once (names compared without case).
struct MailtoMessage {
    QString recipient;
    QString subject;
    QString body;
    QStringList headerNames; // as they appear in the link
    bool valid = false;

    static MailtoMessage Read(const QUrl& link) {
        MailtoMessage message;
        const QByteArray encoded = link.toEncoded();
        if (!encoded.startsWith("mailto:")) return message;
        const QByteArray rest = encoded.mid(7);
        const qsizetype question = rest.indexOf('?');
        message.recipient = QString::fromUtf8(QByteArray::fromPercentEncoding(rest.left(question)));
        if (question >= 0) {
            for (const QByteArray& pair : rest.mid(question + 1).split('&')) {
                const qsizetype equals = pair.indexOf('=');
                const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals)));
                const QString value = QString::fromUtf8(
                    QByteArray::fromPercentEncoding(equals < 0 ? QByteArray() : pair.mid(equals + 1)));
                message.headerNames << name;
                if (name.compare(QStringLiteral("subject"), Qt::CaseInsensitive) == 0)
                    message.subject = value;
                if (name.compare(QStringLiteral("body"), Qt::CaseInsensitive) == 0) message.body = value;
            }
        }
        message.valid = true;
        return message;
    }

    // The body's lines (CR LF separated).
    QStringList lines() const { return body.split(QStringLiteral("\r\n")); }
};
