// One run of brindle-share: the server with the console's policy and log, the router's port
// forwarding and, with --check, the reachability check.
#pragma once

#include "FtpServer.h"
#include "ShareOptions.h"
#include "core/CertificateAutomation.h"
#include "core/ConsoleCore.h"
#include "core/PortMapper.h"
#include "core/PortMappingLink.h"
#include "core/ReachabilityCheck.h"

#include <memory>

#include <functional>

class WebServer;

class ShareSession {
public:
    // folder: the checked shared folder; secret: the access password.
    ShareSession(const ShareOptions& options, const QString& folder, const QString& secret);
    ~ShareSession();

    // Starts listening and writes "Sharing … on … port N". Returns what went wrong, or an empty text.
    QString Start();

    // --check: once the router has answered (or was not asked), writes the answer, what to do and
    // the details, then calls done with the exit code (0 yes, 1 no, 2 can't tell).
    void RunCheck(std::function<void(int exitCode)> done);

    // Stops the server, removes the forwardings and writes their log lines; may be called again.
    void Stop();

private:
    Reachability::Facts CheckFacts(const PortMapOutcome& outcome);
    // With --web-port: the web page beside FTP, and its line "Web page for browsers on … port N".
    QString StartWeb(const QString& listening);
    // The invitation's lines for the address and port friends reach (see ShareInvitation).
    void WriteInvitation();

    const ShareOptions options_;
    const QString folder_;
    QString port_; // the listener's port, once started
    TFtpServer server_;
    ConsoleCore core_;
    PortMapper mapper_;
    PortMappingLink mapping_;
    ReachabilityCheck check_;
    CertificateAutomation certificate_;
    std::unique_ptr<WebServer> web_;
    QString invitationAddress_; // where friends reach the server ("" : not known yet)
    int invitationPort_ = 0;
    int invitationWebPort_ = 0; // the web page's port friends reach there (0: no web page)
};
