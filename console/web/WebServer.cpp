/*
 * Accepts browser connections on a listening socket, keeps each one in a map by id, and holds the
 * login sessions and the count of wrong passwords per address. A new connection is stored first,
 * then either refused for a limit or told to begin; it leaves the map through Release or Stop. A
 * repeating timer drives the time-outs of connections and sessions and forgets old login failures.
 * Everything runs from event loop callbacks tied to context_, so the maps carry no locks.
 */
#include "WebServer.h"

#include "AsyncSocket.h"
#include "SocketErrors.h"
#include "WebConnection.h"
#include "core/ConsoleCore.h"
#include "core/LogLines.h"

#include <QMetaObject>

#include <algorithm>

WebServer::WebServer(ConsoleCore& core, const ServerLimits& ftpLimits) : core_(core), ftpLimits_(ftpLimits) {
    QObject::connect(&guard_, &QTimer::timeout, &context_, [this] { CheckTimeouts(); });
}

WebServer::~WebServer() {
    quiet_ = true; // the log may have gone before this
    Stop();
}

void WebServer::Start(const std::string& address, int port) {
    // A restart drops connections, sessions and login failures, even if the Listen below then
    // fails.
    Stop();
    listener_ = std::make_unique<TAsyncSocket>("WebServerSocket");
    listener_->SetAddr(address);
    listener_->SetPort(std::to_string(port));
    listener_->SetComponentOptions(soNoReceiveLoop | soBothFamilies);
    listener_->SetListenBacklog(128);
    listener_->OnSessionAvailable = [this](TAsyncSocket&, uint16_t) { Accept(); };
    listener_->OnBgException = [](TAsyncSocket& s, const std::exception& e, bool& canClose) {
        qWarning("%s: %s", s.Name.c_str(), e.what());
        canClose = false;
    };
    try {
        listener_->Listen();
    } catch (...) {
        // Without a listener, Active() is false and Port() is 0, and the guard timer has not been
        // started; the caller gets the exception.
        listener_.reset();
        throw;
    }
    guard_.start(250);
}

void WebServer::Stop() {
    if (listener_) {
        listener_->Close();
        listener_.reset();
    }
    guard_.stop();
    // Closing frees nothing at once (Release waits for a later turn): take the list first.
    std::map<int, std::unique_ptr<WebConnection>> connections = std::move(connections_);
    // A moved-from map has no guaranteed content. Emptied here, it makes IsLive false for the old
    // ids while their connections are being destroyed.
    connections_.clear();
    if (!quiet_)
        for (auto& entry : connections)
            entry.second->LogDisconnected();
    connections.clear();
    failures_.clear();
    sessions_.CloseAll();
}

bool WebServer::Active() const {
    return listener_ && listener_->State() == ssListening;
}

int WebServer::Port() const {
    return Active() ? std::stoi(listener_->GetXPort()) : 0;
}

int WebServer::ConnectionsFrom(const std::string& address) const {
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(), [&](const auto& entry) {
        return entry.second->Peer() == address;
    }));
}

void WebServer::Accept() {
    std::string from;
    int handle = -1;
    try {
        handle = listener_->Accept(from);
    } catch (const ESocketException& e) {
        // Out of descriptors or buffers, the waiting client cannot be taken, so reading pauses
        // instead of retrying at once. The timer looks at the listener again because Stop may have
        // run in between.
        if (e.ErrorCode() == WSAEMFILE || e.ErrorCode() == WSAENOBUFS) {
            listener_->SetReadPaused(true);
            QTimer::singleShot(std::max(ftpLimits_.acceptPauseMs, 1), &context_, [this] {
                if (listener_ && listener_->State() == ssListening) listener_->SetReadPaused(false);
            });
        }
        return;
    }
    // Ids go on counting across restarts, so a Release queued before a Stop cannot erase a newer
    // connection.
    const int id = ++lastId_;
    auto socket = std::make_unique<TAsyncSocket>("WebClientSocket" + std::to_string(id));
    socket->SetHSocket(handle);
    auto connection = std::make_unique<WebConnection>(*this, id, std::move(socket), from);
    WebConnection& c = *connection;
    connections_[id] = std::move(connection);
    // The new connection is already counted: with a maximum of 50, the 51st is refused. Zero turns
    // the limit off.
    if (Limits.MaxConnections > 0 && static_cast<int>(connections_.size()) > Limits.MaxConnections) {
        c.LogReply("421 Too many connections at once: try again in a moment.");
        c.RefuseWith(503, "Too many visitors at once; try again in a moment.");
        return;
    }
    const int perAddress = ftpLimits_.maxClientsPerAddress;
    if (perAddress > 0 && ConnectionsFrom(from) > perAddress) {
        c.LogReply("421 Too many connections from your address.");
        c.RefuseWith(429, "Too many connections from your address.");
        return;
    }
    c.Begin();
}

void WebServer::Release(int id) {
    // Erasing destroys the connection, which may be the caller, so it waits for the event loop. A
    // second Release of the same id erases nothing.
    QMetaObject::invokeMethod(
        &context_, [this, id] { connections_.erase(id); }, Qt::QueuedConnection);
}

bool WebServer::CountFailedLogin(const std::string& address) {
    Failures& f = failures_[address];
    f.last = WebSessions::Clock::now();
    // With a limit of 3, the third wrong password locks the address and resets the count, giving
    // three new guesses after the lock. With 0, nothing is counted.
    if (ftpLimits_.maxLoginFailures > 0 && ++f.count >= ftpLimits_.maxLoginFailures) {
        f.count = 0;
        f.lockedUntil = WebSessions::Clock::now() + std::chrono::milliseconds(Limits.LoginLockMs);
        return true;
    }
    return false;
}

bool WebServer::LoginLocked(const std::string& address) {
    auto it = failures_.find(address);
    return it != failures_.end() && WebSessions::Clock::now() < it->second.lockedUntil;
}

void WebServer::EndSession(const std::string& token) {
    sessions_.Close(token);
}

void WebServer::LogSessionExpired(const WebSessions::Session& session) {
    // As FTP's idle time-out reads, for a visit that holds no connection open.
    const int seconds = (ftpLimits_.idleTimeoutMs + 999) / 1000;
    const QString client =
        LogLines::Printable(session.nickname) + QLatin1Char('@') + LogLines::Printable(session.address);
    core_.log().add(LogLines::Answer(LogLines::TimeStamp(), client,
                                     "421 Idle time-out (" + std::to_string(seconds) +
                                         (seconds == 1 ? " second" : " seconds") +
                                         "): the page asks for the password again."));
}

void WebServer::CheckTimeouts() {
    const auto now = WebConnection::Clock::now();
    std::vector<int> ids;
    for (const auto& entry : connections_)
        ids.push_back(entry.first);
    // Walks a copy of the ids and looks each up again, so a check may change connections_ without
    // breaking the loop.
    for (int id : ids) {
        auto it = connections_.find(id);
        if (it != connections_.end()) it->second->CheckTimeouts(now);
    }
    for (const WebSessions::Session& session : sessions_.Expire(ftpLimits_.idleTimeoutMs))
        LogSessionExpired(session);
    for (auto it = failures_.begin(); it != failures_.end();) {
        // Erasing an entry also forgets its count, so guesses spaced wider than LoginLockMs do not
        // add up. The lock is tested separately, since LoginLockMs can change while one runs.
        const bool quiet = now - it->second.last >= std::chrono::milliseconds(Limits.LoginLockMs);
        if (quiet && now >= it->second.lockedUntil)
            it = failures_.erase(it);
        else
            ++it;
    }
}
