// The web page's life beside the FTP server in the window program: started after each start of
// the FTP server on the port the port dialog holds, with the certificate FTP over TLS has in
// force, stopped with it. A web page that cannot start leaves FTP running and says why in the
// log; the invitation then carries the ftp:// link alone, since no https:// link would work.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

class ConsoleCore;
class TFtpServer;
class TlsContext;
class WebServer;

class WebSideControl {
public:
    // webPortText: the port dialog's box, read at each start ("" or "0": no web page).
    WebSideControl(ConsoleCore& core, TFtpServer& server, std::function<QString()> webPortText);
    ~WebSideControl();

    // Where a client reached the web page, for its redirect to https:// (WebServer::ReachedAt).
    void SetReachedAt(std::function<std::string(const std::string& peer)> reachedAt) {
        reachedAt_ = std::move(reachedAt);
    }

    // After the FTP server has started listening.
    void Start();
    // With the FTP server's stop: ends every browser session.
    void Stop();
    bool Running() const;
    // The certificate in force changed (an automatic one arrived): new handshakes get it.
    void CertificateChanged();
    // The port the web page listens on, as text; empty while it does not run.
    QString PortText() const;
    // The web page's TLS while it runs (null otherwise): the automatic certificate's validation
    // is answered there (CertificateAutomation::SetWebListener).
    std::shared_ptr<TlsContext> Tls() const;

    // The log line of a web page that started ("! Web page for browsers on port N") or could not.
    static QString StartedLine(const QString& stamp, int port);
    static QString FailedLine(const QString& stamp, const QString& why);

private:
    ConsoleCore& core_;
    TFtpServer& server_;
    std::function<QString()> webPortText_;
    std::unique_ptr<WebServer> web_;
    std::function<std::string(const std::string& peer)> reachedAt_;
};
