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
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) break;
    }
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
    return parsed.protocol() == QAbstractSocket::IPv6Protocol ? QString() : address;
}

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
    const QString port = isNumber ? QString::number(number) : QStringLiteral("\"%1\"").arg(portText);
    const QString changePort =
        QStringLiteral("Choose \"Manually Configure FTP Port\" under Configure > FTP Port and use a port "
                       "such as 62151.");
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
    return QStringLiteral("The server could not start on port %1: %2")
        .arg(port, QString::fromUtf8(error.what()));
}

void ServerControl::StartFailed(const QString& portText, const std::exception& error) {
    // A start that did not happen shows as stopped; the log keeps the socket layer's own words.
    if (!server_.Active()) {
        ShowStopped();
        log_.add(LogLines::StartFailed(LogLines::TimeStamp(), QString::fromUtf8(error.what())));
    }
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
        server_.SetPasvPortRangeStart(DecimalValue(port) + 1);
        server_.SetPasvPortRangeSize(DecimalValue(read(settings_.pasvRangeText)));
        server_.PasvIpAddr = address.toStdString();
        server_.MaxClients = DecimalValue(read(settings_.maxClientsText)) + 1;
        server_.Start();
        if (started_) started_();
    } catch (const std::exception& error) {
        StartFailed(port, error);
    }
}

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
    int users = 0;
    std::string previous;
    for (int i = 0; i < server.ClientCount(); ++i) {
        TFtpCtrlSocket* client = server.Client(i);
        const std::string address = client->PeerAddr();
        if (address != previous) ++users;
        previous = address;
    }
    return users;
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

namespace {

// Where the client with `id` stands in the server's list, or would stand: the list is in
// acceptance order, so in the order of the clients' IDs.
int PlaceOf(const TFtpServer& server, int id) {
    int low = 0;
    int high = server.ClientCount();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (server.Client(mid)->ID < id)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// What `client` adds to CountUsers between its neighbours `before` and `after` (null: none): it
// counts unless it has the address of the one before it, and it makes the one after it count
// where that one had the address of `before`.
int UsersAddedBetween(TFtpCtrlSocket* before, TFtpCtrlSocket& client, TFtpCtrlSocket* after) {
    const auto differ = [](TFtpCtrlSocket* a, TFtpCtrlSocket* b) { return a->PeerAddr() != b->PeerAddr(); };
    int added = !before || differ(before, &client) ? 1 : 0;
    if (after) added += (differ(&client, after) ? 1 : 0) - (!before || differ(before, after) ? 1 : 0);
    return added;
}

} // namespace

void ServerControl::UpdateClientCount(TFtpCtrlSocket& client, bool arrived) {
    const int count = server_.ClientCount();
    const int at = PlaceOf(server_, client.ID);
    const bool listed = at < count && server_.Client(at) == &client;
    if (count == 0 || listed != arrived) {
        UpdateClientCount(); // not where its event puts it: count afresh
        return;
    }
    TFtpCtrlSocket* before = at > 0 ? server_.Client(at - 1) : nullptr;
    TFtpCtrlSocket* after = server_.Client(arrived ? at + 1 : at);
    const int added = UsersAddedBetween(before, client, after);
    users_ += arrived ? added : -added;
    ShowUserCount();
}

void ServerControl::ListClients() {
    if (server_.ClientCount() == 0) {
        log_.add(LogLines::NoClient(LogLines::TimeStamp()));
        return;
    }
    for (int i = 0; i < server_.ClientCount(); ++i) {
        TFtpCtrlSocket* client = server_.Client(i);
        log_.add(LogLines::ClientEntry(LogLines::TimeStamp(), i + 1, client->UserName, client->PeerAddr(),
                                       client->PeerPort()));
    }
}
