#include "core/ServerEncryption.h"

#include "core/ActivityLog.h"
#include "core/LogLines.h"
#include "core/SettingsLocation.h"

#include "FtpServer.h"
#include "TlsContext.h"

ServerEncryption::ServerEncryption(TFtpServer& server, EncryptionSettings settings, ActivityLog& log)
    : server_(server), settings_(std::move(settings)), log_(log), store_(SettingsLocation::folder()) {}

EncryptionMode ServerEncryption::mode() const {
    return settings_.mode ? settings_.mode() : EncryptionMode::Automatic;
}

void ServerEncryption::Bind() {
    server_.OnValidateTls = [this](TFtpServer&, TFtpCtrlSocket&, TlsQuestion question, bool& allowed) {
        const EncryptionMode m = mode();
        switch (question) {
        case TlsQuestion::Auth:
            allowed = EncryptionPolicy::OffersTls(m, inForce_.kind);
            break;
        case TlsQuestion::PlainLogin:
        case TlsQuestion::PlainData:
            allowed = EncryptionPolicy::AllowsPlain(m);
            break;
        }
    };
    server_.OnClientTls = [this](TFtpServer&, TFtpCtrlSocket& client, const std::string& error) {
        if (!error.empty())
            log_.add(LogLines::TlsFailed(LogLines::TimeStamp(), LogLines::ClientPart(client), error));
    };
}

void ServerEncryption::Prepare() {
    const QString certificate = settings_.certificateFile ? settings_.certificateFile() : QString();
    const QString key = settings_.keyFile ? settings_.keyFile() : QString();
    // The names are looked for only when a new self-signed certificate is made.
    inForce_ = store_.Choose(certificate, key, CertificateStore::Names(settings_.names));
    if (!context_) context_ = std::make_shared<TlsContext>(inForce_.credential);
    context_->SetCredential(inForce_.credential);
    server_.Tls = inForce_.credential ? context_ : nullptr;
    server_.TlsSessionReuseRequired = settings_.requireSessionReuse && settings_.requireSessionReuse();
}
