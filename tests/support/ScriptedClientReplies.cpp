// The scripted client's whole replies, and transfers over a passive data connection.
#include "EventPump.h"
#include "PassivePorts.h"
#include "ScriptedClient.h"

#include <QRegularExpression>

// Takes lines off the front of `received` until one ends the reply; whatever follows stays there
// for the next call. On a time-out or close the lines so far come back with the marker attached,
// as in "211-Features<closed>".
QString ScriptedClient::Reply() {
    QStringList lines;
    while (true) {
        if (!PumpUntil([&] {
                Read();
                return received.contains("\r\n") || closed;
            }))
            return lines.join(QLatin1Char('\n')) + QStringLiteral("<timeout>");
        const qsizetype end = received.indexOf("\r\n");
        // The wait ended without a complete line, so the connection is closed; an unfinished line
        // stays in `received`.
        if (end < 0) return lines.join(QLatin1Char('\n')) + QStringLiteral("<closed>");
        const QString line = QString::fromUtf8(received.left(end));
        received.remove(0, end + 2);
        lines << line;
        // A reply ends with a line of three digits and a blank; "NNN-" opens a multi-line reply.
        static const QRegularExpression last(QStringLiteral("^\\d\\d\\d( |$)"));
        // After "211-Features", a line "226 Done" is taken as text because its code differs, while
        // "211 End" ends the reply. A first line such as "220 Ready" is complete by itself.
        if (last.match(line).hasMatch() && (lines.size() == 1 || line.left(3) == lines.first().left(3)))
            return lines.join(QLatin1Char('\n'));
    }
}

QString ScriptedClient::Command(const QString& line) {
    SendRaw((line + QStringLiteral("\r\n")).toStdString());
    return Reply();
}

QString ScriptedClient::LoginReply(const QString& user, const QString& password) {
    // The reply to USER is read and dropped; left unread, it would be taken for the reply to PASS.
    Command(QStringLiteral("USER ") + user);
    return Command(QStringLiteral("PASS ") + password);
}

quint16 ScriptedClient::Passive(QString* failure) {
    const QString reply = Command(QStringLiteral("PASV"));
    const int port = PasvPortOf(reply.toStdString());
    // Port 0 counts as a refusal too, since 0 is what this method returns for failure.
    if (!reply.startsWith(QLatin1String("227")) || port <= 0) {
        *failure = reply;
        return 0;
    }
    return static_cast<quint16>(port);
}

std::unique_ptr<QTcpSocket> ScriptedClient::ConnectData(quint16 port, QString* failure) {
    auto data = std::make_unique<QTcpSocket>();
    bool connected = false; // the server may close at once: the state alone can miss the connection
    QObject::connect(data.get(), &QTcpSocket::connected, [&connected] { connected = true; });
    data->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!PumpUntil([&] { return connected; })) {
        *failure = QStringLiteral("<no data connection>");
        return nullptr;
    }
    return data;
}

std::unique_ptr<QTcpSocket> ScriptedClient::OpenPassive(QString* failure) {
    const quint16 port = Passive(failure);
    return port == 0 ? nullptr : ConnectData(port, failure);
}

QByteArray ScriptedClient::Download(const QString& line, QStringList* replies) {
    QString failure;
    std::unique_ptr<QTcpSocket> data = OpenPassive(&failure);
    if (!data) {
        if (replies) *replies << failure;
        return {};
    }
    const QString first = Command(line);
    if (replies) *replies << first;
    // Without a 150 no transfer follows, so no closing reply is awaited; the data socket goes away
    // on return.
    if (!first.startsWith(QLatin1String("150"))) return {};
    QByteArray bytes;
    PumpUntil([&] {
        // Reads on every turn of the loop; the server closing the data connection marks the end of
        // the data.
        bytes += data->readAll();
        return data->state() == QAbstractSocket::UnconnectedState;
    });
    bytes += data->readAll();
    const QString last = Reply();
    if (replies) *replies << last;
    return bytes;
}

// The list has one entry when PASV, the data connection or the command fails, and two once a
// transfer was attempted.
QStringList ScriptedClient::Upload(const QString& line, const QByteArray& content) {
    QStringList replies;
    QString failure;
    std::unique_ptr<QTcpSocket> data = OpenPassive(&failure);
    if (!data) return {failure};
    replies << Command(line);
    if (!replies.first().startsWith(QLatin1String("150"))) return replies;
    data->write(content);
    // Zero means that Qt has handed the bytes to the system, not that the server has read them.
    PumpUntil([&] { return data->bytesToWrite() == 0; });
    // Closing the data connection is what tells the server that the file is complete, so it must
    // come before waiting for the closing reply.
    data->disconnectFromHost();
    PumpUntil([&] { return data->state() == QAbstractSocket::UnconnectedState; });
    replies << Reply();
    return replies;
}
