// Answers the certificate authority's challenges for this computer: tls-alpn-01 on the TLS port
// (through the TLS side's hook, once it offers one) forwarded by the router as external port 443,
// and http-01 on a small listener of its own forwarded as external port 80, each only for the
// few seconds of a validation.
#pragma once

#include "core/AcmeCertificates.h"
#include "core/AcmeClient.h"
#include "core/HttpChallengeResponder.h"
#include "core/ValidationMapping.h"

#include <functional>

class AcmeChallengeAnswers : public QObject, public AcmeChallengeSolver {
    Q_OBJECT
public:
    // How the TLS side answers tls-alpn-01: the local port its listener has, and the certificate
    // to show to a handshake that asks for the "acme-tls/1" protocol (cleared with an empty one).
    struct TlsAlpnHook {
        std::function<int()> localPort;
        std::function<void(const QString& address, const AcmeCertificates::AlpnAnswer& answer)> show;
        std::function<void()> clear;
        // True when the router forwards external port 443 to that port already (the web page's
        // forwarding): no forwarding is asked for the validation, and none is removed after it.
        std::function<bool()> forwarded;
    };

    AcmeChallengeAnswers(ValidationMapping& mapping, QObject* parent = nullptr);

    void SetTlsAlpnHook(TlsAlpnHook hook) { tlsAlpn_ = std::move(hook); }
    // Whether the router may be asked at all (the port-forwarding setting); unset: yes.
    void SetForwardingAllowed(std::function<bool()> allowed) { forwardingAllowed_ = std::move(allowed); }

    QStringList Types() const override;
    void Prepare(const QString& type, const QString& address, const QString& token,
                 const QByteArray& keyAuthorization,
                 std::function<void(const QString& failure)> done) override;
    void Withdraw() override;

    HttpChallengeResponder& http() { return http_; }

signals:
    // The authority (or anyone) asked the http-01 listener.
    void asked(const QString& peer, const QString& path, bool answered);

private:
    ValidationMapping& mapping_;
    HttpChallengeResponder http_;
    TlsAlpnHook tlsAlpn_;
    std::function<bool()> forwardingAllowed_;
};
