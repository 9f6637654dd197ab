// PROT P: the data connections of a client whose control connection is TLS, and who asked for
// protection, are TLS too. The server is the TLS server on them in passive and in active mode.
// The transfer's handlers are told of the connection only once its handshake has finished, so
// they never see TLS; a handshake that fails or never finishes (the passive time-out) ends the
// transfer with the reason. Where the server requires it, a data connection must resume the TLS
// session of its own control connection (its session scope), which a stranger cannot do.
#include "DataSide.h"
#include "FtpServer.h"
#include "TlsContext.h"
#include "TlsSession.h"

namespace {

// Why the finished handshake of a data connection is not accepted ("" when it is).
std::string ReuseRefusal(const TFtpServer& server, const TAsyncSocket& data) {
    if (!server.TlsSessionReuseRequired || (data.Tls() && data.Tls()->Resumed())) return {};
    return "TLS session reuse required: the data connection did not resume the control connection's "
           "TLS session";
}

TlsStartOptions DataOptions(const TFtpServer& server, const TFtpCtrlSocket& client) {
    TlsStartOptions options;
    options.sessionScope = client.TlsScope;
    options.handshakeTimeoutMs = server.Limits.passiveTimeoutMs;
    return options;
}

} // namespace

bool DataSide::Protects(const TFtpServer& server, const TFtpCtrlSocket& client) {
    return client.DataProtected && client.TlsActive() && server.Tls;
}

bool DataSide::RefusedWithoutProtection(TFtpServer& server, TFtpCtrlSocket& client, TFtpString& answer) {
    if (Protects(server, client) || server.TlsAllowed(client, TlsQuestion::PlainData)) return false;
    answer = "521 Data connections must be encrypted here: send PBSZ 0 and PROT P first.";
    return true;
}

void DataSide::ProtectAccepted(TFtpServer& server, TFtpCtrlSocket& client) {
    TFtpServer* s = &server;
    TFtpCtrlSocket* c = &client;
    client.DataSocket->StartTls(
        server.Tls, DataOptions(server, client), [s, c](TAsyncSocket& data, const std::string& error) {
            const std::string why =
                error.empty() ? ReuseRefusal(*s, data) : "TLS on the data connection failed: " + error;
            if (!why.empty()) {
                // A transfer that waits ends with the reason; a later one hears that the data
                // connection has closed.
                if (c->PassiveStart) {
                    c->TransferAborted = true;
                    c->TransferError = why;
                }
                if (error.empty()) data.Abort();
                return;
            }
            c->PassiveConnected = true;
            if (c->PassiveStart && data.OnSessionConnected) data.OnSessionConnected(data, 0);
        });
}

void DataSide::ProtectActive(TFtpServer& server, TFtpCtrlSocket& client) {
    TAsyncSocket& data = *client.DataSocket;
    TFtpServer* s = &server;
    TFtpCtrlSocket* c = &client;
    const TAsyncSocket::TSessionEvent connected = data.OnSessionConnected;
    data.OnSessionConnected = [s, c, connected](TAsyncSocket& socket, uint16_t error) {
        if (error != 0) {
            if (connected) connected(socket, error);
            return;
        }
        socket.StartTls(
            s->Tls, DataOptions(*s, *c), [s, c, connected](TAsyncSocket& data, const std::string& failure) {
                const std::string why = failure.empty() ? ReuseRefusal(*s, data)
                                                        : "TLS on the data connection failed: " + failure;
                if (!why.empty()) {
                    c->TransferAborted = true;
                    c->TransferError = why;
                    if (failure.empty()) data.Abort();
                    return;
                }
                if (connected) connected(data, 0);
            });
    };
}
