/*
 * Wraps a server so that a test can run it on loopback and follow what it does. The constructor
 * sets address, port and hooks, which a test may replace before Start; Port needs the listener
 * that Start opens. The hooks append to Events, and the login hook reads Password and HomeDir at
 * each login, so changes to them count from the next one.
 */
#include "FtpTestServer.h"

#include <algorithm>

FtpTestServer::FtpTestServer(std::unique_ptr<TFtpServer> server)
    : FServer(server ? std::move(server) : std::make_unique<TFtpServer>()) {
    HomeDir = HomeEngine();
    TFtpServer& s = *FServer;
    s.Addr = "127.0.0.1";
    s.Port = "0";
    s.OnStart = [this](TFtpServer&) { Events.push_back("start"); };
    s.OnStop = [this](TFtpServer&) { Events.push_back("stop"); };
    s.OnClientConnect = [this](TFtpServer&, TFtpCtrlSocket& c, uint16_t) {
        Events.push_back("connect " + std::to_string(c.ID));
    };
    s.OnClientDisconnect = [this](TFtpServer&, TFtpCtrlSocket& c, uint16_t) {
        Events.push_back("disconnect " + std::to_string(c.ID));
    };
    s.OnAuthenticate = [this](TFtpServer&, TFtpCtrlSocket& c, const TFtpString& user, const TFtpString& pass,
                              bool& ok) {
        Events.push_back("auth " + user);
        ok = pass == Password;
        if (ok) c.HomeDir = HomeDir;
    };
}

FtpTestServer::~FtpTestServer() = default;

void FtpTestServer::Start() {
    FServer->Start();
}

int FtpTestServer::Port() const {
    return std::stoi(FServer->ServerSocket->GetXPort());
}

std::string FtpTestServer::HomeNative() const {
    return FHome.path().toStdString();
}

std::string FtpTestServer::HomeEngine() const {
    return EngineForm(HomeNative());
}

std::string FtpTestServer::EngineForm(const std::string& nativeDir) {
    // For example, "/tmp/x" becomes "C:\tmp\x\", with the closing backslash added only when
    // missing.
    std::string s = "C:" + nativeDir;
    std::replace(s.begin(), s.end(), '/', '\\');
    if (s.back() != '\\') s += '\\';
    return s;
}
