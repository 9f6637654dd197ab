#include "ServerControl.h"

#include "StrangerNotice.h"

#include "ActivityLog.h"
#include "FtpServer.h"
#include "InvitationLink.h"
#include "LogLines.h"
#include "SocketErrors.h"

#include <QHostAddress>

#include <limits>
#include <stdexcept>

ServerControl::ServerControl(TFtpServer& server, StartSettings settings, StatusView view, ActivityLog& log)
    : server_(server), settings_(std::move(settings)), view_(std::move(view)), log_(log) {}

int ServerControl::DecimalValue(const QString& text) {
    // Blanks before the number and a sign are accepted; nothing may follow the digits.
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    const qsizetype digitsStart = i;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
        value = value * 10 + (c.unicode() - '0');
        // Stops as soon as the value passes 2147483648, so a long text cannot overflow it; i then
        // stays short of the end and the text is refused. 2147483648 itself gets through because a
        // minus sign makes it valid.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) break;
    }
    // Refuses an empty box, a lone sign and anything after the digits: "00021" gives 21, but "21 "
    // raises the error.
    const bool valid = i == text.size() && i > digitsStart &&
                       value <= static_cast<long long>(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    if (!valid) throw std::runtime_error(("'" + text + "' is not a valid integer value").toStdString());
    return static_cast<int>(negative ? -value : value);
}

QString ServerControl::WithoutSpaces(const QString& text) {
    QString result = text;
    result.remove(QLatin1Char(' '));
    return result;
}

QString ServerControl::PassiveAddress(const QString& caption) {
    const QString address = WithoutSpaces(caption);
    const QHostAddress parsed(address);
    // A text that is no IP address at all, such as a host name, is returned as it is; only one
    // that parses as IPv6 becomes empty.
    return parsed.protocol() == QAbstractSocket::IPv6Protocol ? QString() : address;
}

// The light stays off although the text already says running; ServerStarted turns it green. The
// repaint is asked for before Start is called, so the display changes ahead of the start itself.
void ServerControl::ShowStarting() {
    if (view_.showLight) view_.showLight(false);
    if (view_.setStatusText) view_.setStatusText(kRunningText);
    if (view_.repaintNow) view_.repaintNow();
    log_.add(LogLines::NoticeLine());
}

void ServerControl::ShowStopped() {
    if (view_.showLight) view_.showLight(false);
    if (view_.setStatusText) view_.setStatusText(kStoppedText);
    if (view_.setStatusColour) view_.setStatusColour(StatusColour::Red);
    if (view_.setPortText) view_.setPortText(QString());
}

QString ServerControl::StartFailureMessage(const QString& portText, const std::exception& error) {
    bool isNumber = false;
    const int number = portText.trimmed().toInt(&isNumber, 10);
    // A number is shown without its leading zeros, "00021" as 21; other text is quoted as typed.
    const QString port = isNumber ? QString::number(number) : QStringLiteral("\"%1\"").arg(portText);
    const QString changePort =
        QStringLiteral("Choose \"Manually Configure FTP Port\" under Configure > FTP Port and use a port "
                       "such as 62151.");
    // Only socket errors carry a code to choose by; others, such as a box that holds no number,
    // get the general message with the error's own text.
    if (const auto* socketError = dynamic_cast<const ESocketException*>(&error)) {
        switch (socketError->ErrorCode()) {
        case WSAEACCES:
            return QStringLiteral("The server could not start: port %1 needs administrator rights on this "
                                  "system, as every port below 1024 does. ")
                       .arg(port) +
                   changePort;
        case WSAEADDRINUSE:
            return QStringLiteral("The server could not start: port %1 is already in use by another "
                                  "program. Stop that program, or choose another port under Configure > "
                                  "FTP Port.")
                .arg(port);
        default:
            break;
        }
    }
    // Both values go into one arg call, so a %1 inside the error text is not taken for a
    // placeholder.
    return QStringLiteral("The server could not start on port %1: %2")
        .arg(port, QString::fromUtf8(error.what()));
}

void ServerControl::StartFailed(const QString& portText, const std::exception& error) {
    // A start that did not happen shows as stopped; the log keeps the socket layer's own words.
    if (!server_.Active()) {
        ShowStopped();
        log_.add(LogLines::StartFailed(LogLines::TimeStamp(), QString::fromUtf8(error.what())));
    }
    // Raised even when the server is active, in which case neither the stopped status nor the log
    // line is written here.
    throw std::runtime_error(StartFailureMessage(portText, error).toStdString());
}

void ServerControl::StartServer() {
    auto read = [](const std::function<QString()>& box) { return box ? box() : QString(); };
    // The steps run in order; a failing one leaves the settings applied before it.
    const QString address = PassiveAddress(read(settings_.addressText));
    ShowStarting();
    const QString port = read(settings_.portText);
    try {
        server_.Port = port.toStdString();
        // Passive ports begin right after the control port: 62151 gives 62152. A port text that is
        // no number raises here, before Start, with Port already set.
        server_.SetPasvPortRangeStart(DecimalValue(port) + 1);
        server_.SetPasvPortRangeSize(DecimalValue(read(settings_.pasvRangeText)));
        server_.PasvIpAddr = address.toStdString();
        // The limit is one above the box, so "10" gives 11.
        server_.MaxClients = DecimalValue(read(settings_.maxClientsText)) + 1;
        server_.Start();
        // Runs inside the try, so an exception from the hook is reported through StartFailed as
        // well.
        if (started_) started_();
    } catch (const std::exception& error) {
        StartFailed(port, error);
    }
}

// Uses the numbers as given, without the additions StartServer makes, and lets an exception pass
// to the caller unchanged.
void ServerControl::StartWith(const ServerParameters& parameters) {
    ShowStarting();
    server_.Port = parameters.port.toStdString();
    server_.SetPasvPortRangeStart(parameters.pasvPortRangeStart);
    server_.SetPasvPortRangeSize(parameters.pasvPortRangeSize);
    server_.PasvIpAddr = parameters.pasvIpAddr.toStdString();
    server_.MaxClients = parameters.maxClients;
    server_.Start();
    if (started_) started_();
}

void ServerControl::StopServer() {
    // Listening ends first, so that no new client joins while the others are being disconnected.
    server_.Stop();
    server_.DisconnectAll();
    if (stopped_) stopped_();
    if (view_.setStatusText) view_.setStatusText(kStoppedText);
    if (view_.setStatusColour) view_.setStatusColour(StatusColour::Red);
    if (view_.setPortText) view_.setPortText(QString());
}

void ServerControl::ServerStarted() {
    if (view_.showLight) view_.showLight(true);
    if (view_.setStatusText) view_.setStatusText(kRunningText);
    if (view_.setStatusColour) view_.setStatusColour(StatusColour::Green);
    // The port friends must name, read from the open listener (the box may say "00000": any port).
    if (view_.setPortText && server_.ServerSocket)
        view_.setPortText(InvitationLink::PortPart(QString::fromStdString(server_.ServerSocket->GetXPort())));
    log_.add(LogLines::ServerStarted(LogLines::TimeStamp()));
    UpdateClientCount();
}

void ServerControl::ServerStopped() {
    if (view_.showLight) view_.showLight(false);
    if (view_.setPortText) view_.setPortText(QString());
    log_.add(LogLines::ServerStopped(LogLines::TimeStamp()));
}

void ServerControl::ClientConnected(TFtpCtrlSocket& client) {
    log_.add(LogLines::Connected(LogLines::TimeStamp(), LogLines::ClientPart(client)));
    UpdateClientCount(client, true);
}

void ServerControl::ClientDisconnected(TFtpCtrlSocket& client) {
    log_.add(LogLines::Disconnected(LogLines::TimeStamp(), LogLines::ClientPart(client)));
    UpdateClientCount(client, false);
}

int ServerControl::CountUsers(const TFtpServer& server) {
    return server.LoggedInAddressCount();
}

QString ServerControl::UserCountText(int users) {
    return QStringLiteral("with ") + QString::number(users) +
           (users == 1 ? QStringLiteral(" user") : QStringLiteral(" users"));
}

void ServerControl::UpdateClientCount() {
    users_ = CountUsers(server_);
    ShowUserCount();
}

void ServerControl::ShowUserCount() {
    if (!view_.setClientCountText) return;
    QString text = UserCountText(users_);
    if (strangersTurnedAway_) text += QStringLiteral(", ") + StrangerNotice::kStatusText;
    view_.setClientCountText(text);
}

void ServerControl::SetStrangersTurnedAway(bool active) {
    strangersTurnedAway_ = active;
    ShowUserCount();
}

void ServerControl::UpdateClientCount(TFtpCtrlSocket&, bool) {
    ClientAnswered();
}

void ServerControl::ClientAnswered() {
    const int users = CountUsers(server_);
    if (users == users_) return;
    users_ = users;
    ShowUserCount();
}

void ServerControl::ListClients() {
    if (server_.ClientCount() == 0) {
        log_.add(LogLines::NoClient(LogLines::TimeStamp()));
        return;
    }
    // Lists each connection, numbered from 1, so two from one address give two lines although the
    // user count merges neighbours.
    for (int i = 0; i < server_.ClientCount(); ++i) {
        TFtpCtrlSocket* client = server_.Client(i);
        log_.add(LogLines::ClientEntry(LogLines::TimeStamp(), i + 1, client->UserName, client->PeerAddr(),
                                       client->PeerPort()));
    }
}
