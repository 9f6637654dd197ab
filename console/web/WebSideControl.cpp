/*
 * Starts and stops the HTTPS page and reports the outcome in the console's log. Start reads the
 * port, finds a certificate, builds a WebServer with its TLS and keeps it in web_ only once it
 * listens. The status queries rest on web_, so after a failed start they report a page that is not
 * running.
 */
#include "WebSideControl.h"

#include "FtpServer.h"
#include "TlsContext.h"
#include "WebServer.h"
#include "core/AddressDiscovery.h"
#include "core/ConsoleCore.h"
#include "core/LogLines.h"

WebSideControl::WebSideControl(ConsoleCore& core, TFtpServer& server, std::function<QString()> webPortText)
    : core_(core), server_(server), webPortText_(std::move(webPortText)) {}

WebSideControl::~WebSideControl() = default;

QString WebSideControl::StartedLine(const QString& stamp, int port) {
    return stamp + QStringLiteral("! Web page for browsers on port ") + QString::number(port);
}

QString WebSideControl::FailedLine(const QString& stamp, const QString& why) {
    return stamp + QStringLiteral("! Web page for browsers could not start: ") +
           LogLines::Printable(why.toStdString());
}

void WebSideControl::Start() {
    // A repeated start first ends the running page, which frees its port and lets a changed port
    // number take effect.
    Stop();
    bool ok = false;
    const int port = webPortText_ ? webPortText_().trimmed().toInt(&ok, 10) : 0;
    // Text that is no number leaves ok false, so an empty box, "abc", "0" and "65536" all end here
    // without a log line.
    if (!ok || port <= 0 || port > 65535) return;
    CertificateStore::InForce certificate = core_.encryption().inForce();
    // With no certificate in force, the store is asked for one covering this machine's local
    // addresses and localhost.
    if (!certificate.credential) {
        QStringList names = AddressDiscovery::LocalAddressList();
        names << QStringLiteral("localhost");
        certificate = core_.encryption().store().Choose(QString(), QString(), names);
    }
    if (!certificate.credential) {
        core_.log().add(
            FailedLine(LogLines::TimeStamp(), QStringLiteral("no certificate: ") + certificate.problem));
        return;
    }
    // Held locally until listening succeeds: if Start throws, this object is destroyed on return
    // and web_ stays null.
    auto web = std::make_unique<WebServer>(core_, server_.Limits);
    web->Tls = std::make_shared<TlsContext>(certificate.credential);
    web->Tls->SetAlpnProtocols({"http/1.1"});
    web->ReachedAt = reachedAt_;
    try {
        web->Start(server_.Addr, port);
    } catch (const std::exception& error) {
        core_.log().add(
            FailedLine(LogLines::TimeStamp(),
                       QStringLiteral("port %1: %2").arg(port).arg(QString::fromLocal8Bit(error.what()))));
        return;
    }
    web_ = std::move(web);
    // The port is asked of the server that is now listening, not taken from the text box.
    core_.log().add(StartedLine(LogLines::TimeStamp(), web_->Port()));
}

void WebSideControl::CertificateChanged() {
    // The credential goes into the existing TlsContext, so the page keeps listening without a
    // restart.
    if (web_ && web_->Tls && core_.encryption().inForce().credential)
        web_->Tls->SetCredential(core_.encryption().inForce().credential);
}

void WebSideControl::Stop() {
    if (!web_) return;
    web_->Stop();
    web_.reset();
}

bool WebSideControl::Running() const {
    return web_ && web_->Active();
}

QString WebSideControl::PortText() const {
    return Running() ? QString::number(web_->Port()) : QString();
}

std::shared_ptr<TlsContext> WebSideControl::Tls() const {
    return Running() ? web_->Tls : nullptr;
}
