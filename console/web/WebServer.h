// The web side: a page on its own port that gives a friend with only a browser the shared folder,
// with the same password, rights, confinement and log lines as the FTP server. It runs on the
// engine's socket layer in the same event loop; every file is reached through the file layer
// below the shared folder; every decision is the access policy's.
#pragma once

#include "ServerLimits.h"
#include "WebLimits.h"
#include "WebSessions.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class ConsoleCore;
class TAsyncSocket;
class TlsContext;
class WebConnection;

class WebServer {
public:
    // The FTP server's limits are shared: read at each decision, so one setting holds both.
    WebServer(ConsoleCore& core, const ServerLimits& ftpLimits);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens on the address ("0.0.0.0" takes IPv6 too) and port (0: any). Raises ESocketException.
    void Start(const std::string& address, int port);
    // Closes the listener and every connection and ends every session.
    void Stop();
    bool Active() const;
    int Port() const; // the listening port, 0 when stopped
    int ConnectionCount() const { return static_cast<int>(connections_.size()); }

    WebLimits Limits;

    // The TLS of the web port: with it, connections that open with a TLS handshake are served
    // over HTTPS and any plain HTTP request on the port is answered only with a redirect to
    // https://. Without it (a server embedded for a test) plain HTTP is served.
    std::shared_ptr<TlsContext> Tls;
    bool Encrypted() const { return Tls != nullptr; }

    // For the connections.
    ConsoleCore& core() { return core_; }
    const ServerLimits& ftpLimits() const { return ftpLimits_; }
    WebSessions& sessions() { return sessions_; }
    QObject* context() { return &context_; }
    bool IsLive(int id) const { return connections_.count(id) != 0; }
    void Release(int id); // on a later turn
    // A wrong password from the address; true when it has used up its guesses for now.
    bool CountFailedLogin(const std::string& address);
    bool LoginLocked(const std::string& address);
    void ClearFailedLogins(const std::string& address) { failures_.erase(address); }
    // Ends one session (the logout's lines are the connection's).
    void EndSession(const std::string& token);

private:
    void Accept();
    void CheckTimeouts();
    int ConnectionsFrom(const std::string& address) const;
    void LogSessionExpired(const WebSessions::Session& session);

    struct Failures {
        int count = 0;
        WebSessions::Clock::time_point lockedUntil{};
        WebSessions::Clock::time_point last{}; // the last wrong password
    };

    ConsoleCore& core_;
    const ServerLimits& ftpLimits_;
    QObject context_;
    std::unique_ptr<TAsyncSocket> listener_;
    std::map<int, std::unique_ptr<WebConnection>> connections_;
    WebSessions sessions_;
    std::map<std::string, Failures> failures_;
    QTimer guard_;
    int lastId_ = 0;
    bool quiet_ = false; // writes no log line (being destroyed)
};
