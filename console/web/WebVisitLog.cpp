// The log lines of a browser's visit, in the forms of an FTP visit: "connected" and
// "disconnected" for each connection with the browser's address, the friend's name on every line
// once it is known, each command with its reply. Everything from the browser is made printable.
#include "WebConnection.h"
#include "WebPaths.h"
#include "WebServer.h"
#include "core/ConsoleCore.h"
#include "core/LogLines.h"

namespace {

QString ClientPart(const std::string& nickname, const std::string& peer) {
    return LogLines::Printable(nickname) + QLatin1Char('@') + LogLines::Printable(peer);
}

} // namespace

void WebConnection::LogLine(const std::string& keyword, const std::string& params, const std::string& reply) {
    const QString stamp = LogLines::TimeStamp();
    const QString client = ClientPart(sessionNickname_, peer_);
    QStringList lines;
    if (!keyword.empty()) lines << LogLines::Command(stamp, client, keyword, params);
    if (!reply.empty()) lines << LogLines::Answer(stamp, client, reply);
    server_.core().logRateLimit().add(QString::fromStdString(peer_), LoggedIn(), lines);
}

void WebConnection::LogConnected() {
    server_.core().logRateLimit().add(QString::fromStdString(peer_), false,
                                      {LogLines::Connected(LogLines::TimeStamp(), ClientPart({}, peer_))});
}

void WebConnection::LogDisconnected() {
    if (disconnectLogged_) return;
    disconnectLogged_ = true;
    server_.core().logRateLimit().add(
        QString::fromStdString(peer_), connectionLoggedIn_,
        {LogLines::Disconnected(LogLines::TimeStamp(), ClientPart(connectionNickname_, peer_))});
}

void WebConnection::LogTlsFailed(const std::string& reason) {
    server_.core().logRateLimit().add(
        QString::fromStdString(peer_), false,
        {LogLines::TlsFailed(LogLines::TimeStamp(), ClientPart({}, peer_), reason)});
}

std::pair<std::string, std::string> WebConnection::FormCommand(const std::string& path) const {
    if (path == "/logout") return {"QUIT", {}};
    struct Action {
        const char* prefix;
        const char* keyword;
    };
    static constexpr Action actions[] = {
        {"/do/mkdir/", "MKD"}, {"/do/delete/", "DELE"}, {"/do/rename/", "RNFR"}, {"/do/upload/", "STOR"}};
    for (const Action& action : actions) {
        const std::string prefix = action.prefix;
        if (path.rfind(prefix, 0) != 0) continue;
        const std::string rest = path.substr(prefix.size());
        std::string shown;
        if (const auto names = WebPaths::DecodeNames(rest)) {
            for (const std::string& name : *names)
                shown += "/" + name;
            if (shown.empty() || (!rest.empty() && rest.back() == '/')) shown += "/";
        } else {
            shown = rest; // not a name of the folder: shown as the browser sent it
        }
        return {action.keyword, LogLines::Printable(shown).toStdString()};
    }
    return {"POST", LogLines::Printable(path).toStdString()};
}
