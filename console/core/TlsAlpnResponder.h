// Answers the certificate authority's tls-alpn-01 challenges on a TLS listener of its own (the
// engine's socket layer and TLS context): a handshake that offers the "acme-tls/1" protocol is
// shown the challenge certificate and then closed; one that does not is refused, so nothing
// else is ever served here. Used while no HTTPS listener of the program can answer them.
#pragma once

#include "core/AcmeCertificates.h"

#include <QObject>
#include <QString>
#include <list>
#include <memory>

class TAsyncSocket;
class TlsContext;
class TlsCredential;

class TlsAlpnResponder : public QObject {
public:
    static constexpr int kMaxConnections = 16;
    static constexpr int kHandshakeTimeoutMs = 10000;
    static inline const char* const kProtocol = "acme-tls/1";

    explicit TlsAlpnResponder(QObject* parent = nullptr);
    ~TlsAlpnResponder() override;

    // Listens on every address (port 0: a free one); false with the reason in `error`.
    bool Listen(int port, QString& error);
    void Close();
    int port() const;

    // The certificate shown to acme-tls/1 handshakes; an empty answer shows none.
    bool Show(const AcmeCertificates::AlpnAnswer& answer, QString& error);

    // Handshakes that finished with the challenge certificate.
    int answered() const { return answered_; }

private:
    void Accept();
    void Drop(TAsyncSocket* connection);

    std::unique_ptr<TAsyncSocket> listener_;
    std::list<std::unique_ptr<TAsyncSocket>> connections_;
    std::shared_ptr<TlsContext> context_;
    std::shared_ptr<const TlsCredential> answer_;
    int port_ = 0;
    int answered_ = 0;
};
