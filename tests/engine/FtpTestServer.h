// A TFtpServer for tests: listens on 127.0.0.1 with a port chosen by the system, logs in any user
// name with the password "secret" and gives it a home directory (a temporary folder, in engine form).
// The events it records let tests check what happened and in which order.
#pragma once

#include "FtpServer.h"

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

class FtpTestServer {
public:
    // server: a server of a derived class, or nullptr for a plain TFtpServer.
    explicit FtpTestServer(std::unique_ptr<TFtpServer> server = nullptr);
    ~FtpTestServer();

    TFtpServer& Server() { return *FServer; }
    void Start();     // listens on 127.0.0.1, port 0
    int Port() const; // the port the listener has
    // The temporary home folder: native path and engine form (C:\tmp\...\).
    std::string HomeNative() const;
    std::string HomeEngine() const;
    static std::string EngineForm(const std::string& nativeDir);

    std::string Password = "secret";
    std::string HomeDir;             // given to clients at login (default: HomeEngine())
    std::vector<std::string> Events; // "connect 1", "disconnect 1", "start", "stop", "auth ann"

private:
    std::unique_ptr<TFtpServer> FServer;
    QTemporaryDir FHome;
};
