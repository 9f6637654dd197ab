#include "core/TlsAlpnResponder.h"

#include "AsyncSocket.h"
#include "TlsContext.h"

#include <QTimer>

#include <algorithm>

TlsAlpnResponder::TlsAlpnResponder(QObject* parent)
    : QObject(parent), context_(std::make_shared<TlsContext>(nullptr)) {
    context_->SetAlpnProtocols({kProtocol});
    context_->SetKernelTlsWanted(false);
    context_->SetHelloHook([this](const TlsHello& hello, TlsChoice& choice) {
        const bool asksForAnswer =
            std::find(hello.alpn.begin(), hello.alpn.end(), kProtocol) != hello.alpn.end();
        choice.credential = asksForAnswer ? answer_ : nullptr;
        choice.alpn = asksForAnswer ? kProtocol : "";
    });
}

TlsAlpnResponder::~TlsAlpnResponder() {
    Close();
}

bool TlsAlpnResponder::Listen(int port, QString& error) {
    if (listener_) return true;
    auto listener = std::make_unique<TAsyncSocket>("TlsAlpnListener");
    try {
        listener->SetAddr("0.0.0.0");
        listener->SetPort(std::to_string(port));
        listener->SetComponentOptions(soBothFamilies);
        listener->OnSessionAvailable = [this](TAsyncSocket&, uint16_t) { Accept(); };
        listener->Listen();
        port_ = std::stoi(listener->GetXPort());
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
    listener_ = std::move(listener);
    return true;
}

void TlsAlpnResponder::Close() {
    if (listener_) listener_->Close();
    listener_.reset();
    for (auto& connection : connections_) {
        connection->OnSessionClosed = nullptr;
        connection->Abort();
    }
    connections_.clear();
    port_ = 0;
}

int TlsAlpnResponder::port() const {
    return port_;
}

bool TlsAlpnResponder::Show(const AcmeCertificates::AlpnAnswer& answer, QString& error) {
    if (answer.certificatePem.isEmpty()) {
        answer_.reset();
        return true;
    }
    std::string why;
    answer_ = TlsCredential::FromPem(answer.certificatePem.toStdString(), answer.keyPem.toStdString(), why);
    if (!answer_) error = QString::fromStdString(why);
    return answer_ != nullptr;
}

void TlsAlpnResponder::Accept() {
    auto connection = std::make_unique<TAsyncSocket>("TlsAlpnConnection");
    try {
        connection->SetHSocket(listener_->Accept());
    } catch (const std::exception&) {
        return;
    }
    if (static_cast<int>(connections_.size()) >= kMaxConnections) {
        connection->Abort();
        return;
    }
    TAsyncSocket* raw = connection.get();
    connection->OnSessionClosed = [this, raw](TAsyncSocket&, uint16_t) { Drop(raw); };
    TlsStartOptions options;
    options.handshakeTimeoutMs = kHandshakeTimeoutMs;
    connections_.push_back(std::move(connection));
    raw->StartTls(context_, options, [this, raw](TAsyncSocket&, const std::string& failure) {
        if (!failure.empty()) return; // the socket layer aborts it
        ++answered_;
        // The validator has what it came for; the connection ends on a later turn.
        QTimer::singleShot(0, this, [this, raw] {
            for (auto& c : connections_)
                if (c.get() == raw) c->Close();
        });
    });
}

void TlsAlpnResponder::Drop(TAsyncSocket* connection) {
    // Never deleted inside its own handler: on a later turn.
    QTimer::singleShot(0, this, [this, connection] {
        connections_.remove_if(
            [connection](const std::unique_ptr<TAsyncSocket>& c) { return c.get() == connection; });
    });
}
