// The web page's life beside the FTP server in the window program: started after each start of
// the FTP server on the port the port dialog holds, with the certificate FTP over TLS has in
// force, stopped with it. A web page that cannot start leaves FTP running and says why in the
// log; the invitation then carries the ftp:// link alone, since no https:// link would work.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class ConsoleCore;
class TFtpServer;
class WebServer;

class WebSideControl {
public:
    // webPortText: the port dialog's box, read at each start ("" or "0": no web page).
    WebSideControl(ConsoleCore& core, TFtpServer& server, std::function<QString()> webPortText);
    ~WebSideControl();

    // After the FTP server has started listening.
    void Start();
    // With the FTP server's stop: ends every browser session.
    void Stop();
    bool Running() const;
    // The certificate in force changed (an automatic one arrived): new handshakes get it.
    void CertificateChanged();
    // The port the web page listens on, as text; empty while it does not run.
    QString PortText() const;

    // The log line of a web page that started ("! Web page for browsers on port N") or could not.
    static QString StartedLine(const QString& stamp, int port);
    static QString FailedLine(const QString& stamp, const QString& why);

private:
    ConsoleCore& core_;
    TFtpServer& server_;
    std::function<QString()> webPortText_;
    std::unique_ptr<WebServer> web_;
};
