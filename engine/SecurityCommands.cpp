// FTP over TLS on the control connection: AUTH (TLS, TLS-C, SSL, TLS-P), PBSZ, PROT, CCC, the
// internal TLSHELLO line, FEAT's lines for them, and the owner's encryption policy (may AUTH be
// accepted, may a client log in or open a data connection without encryption).
//
// AUTH's reply goes out in clear; TLS starts once it has gone into the socket, and whatever the
// client sent after AUTH before the handshake is dropped unread (it is not protected, and a
// command injected there must not run as if it came over TLS).
#include "DataSide.h"
#include "FtpServer.h"
#include "PathRules.h"
#include "SecurityArguments.h"
#include "TlsContext.h"

#include <openssl/rand.h>

#include <cctype>

namespace {

// Names this control connection's TLS sessions, so that only its own data connections can
// resume them.
std::string NewTlsScope(int clientId) {
    unsigned char bytes[8] = {};
    RAND_bytes(bytes, sizeof bytes);
    std::string scope = "c" + std::to_string(clientId) + ":";
    static const char digits[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        scope += digits[b >> 4];
        scope += digits[b & 15];
    }
    return scope;
}

} // namespace

bool TFtpServer::TlsAllowed(TFtpCtrlSocket& Client, TlsQuestion What) {
    bool allowed = true;
    if (OnValidateTls) OnValidateTls(*this, Client, What, allowed);
    return allowed;
}

bool TFtpServer::TlsOffered(TFtpCtrlSocket& Client) {
    return Tls && Tls->Credential() && TlsAllowed(Client, TlsQuestion::Auth);
}

TFtpString TFtpServer::TlsFeatureLines(TFtpCtrlSocket& Client) {
    return TlsOffered(Client) ? "  AUTH TLS\r\n  PBSZ\r\n  PROT\r\n" : "";
}

bool TFtpServer::RefusedPlainLogin(TFtpCtrlSocket& Client, TFtpString& Answer) {
    if (Client.TlsActive() || TlsAllowed(Client, TlsQuestion::PlainLogin)) return false;
    Client.FtpState = ftpcWaitingUserCode;
    Answer = "530 This server takes logins only over TLS: turn on FTP over TLS (explicit FTPS) in your FTP "
             "program and connect again.";
    return true;
}

void TFtpServer::CommandAUTH(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    const TFtpString mechanism = SecurityArguments::TlsMechanism(Params);
    if (FtpPath::Trimmed(Params).empty()) {
        Answer = "501 AUTH needs a mechanism: AUTH TLS.";
        return;
    }
    if (mechanism.empty()) {
        Answer = "504 This security mechanism is not supported: use AUTH TLS.";
        return;
    }
    if (Client.TlsActive() || Client.TlsHandshaking()) {
        Answer = "503 TLS is already in use on this connection.";
        return;
    }
    if (Client.FtpState == ftpcReady) {
        Answer = "503 AUTH must come before USER and PASS.";
        return;
    }
    if (!TlsOffered(Client)) {
        Answer = "534 AUTH TLS is not offered by this server.";
        return;
    }
    Answer = "234 AUTH " + mechanism + " OK: expecting the TLS handshake.";
    // A new security exchange: the login and the data protection start again.
    Client.UserName.clear();
    Client.FtpState = ftpcWaitingUserCode;
    Client.ProtectionBufferSet = false;
    Client.DataProtected = mechanism == "TLS-P";
    Client.TlsScope = NewTlsScope(Client.ID);
    TFtpCtrlSocket* client = &Client;
    Client.StartTlsAfterReply = [this, client] {
        TlsStartOptions options;
        options.sessionScope = client->TlsScope;
        options.handshakeTimeoutMs = Limits.loginTimeoutMs;
        client->StartTls(Tls, options, [this](TAsyncSocket& socket, const std::string& error) {
            if (OnClientTls) OnClientTls(*this, static_cast<TFtpCtrlSocket&>(socket), error);
        });
    };
}

void TFtpServer::CommandPBSZ(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    if (!Client.TlsActive()) {
        Answer = "503 PBSZ needs AUTH TLS first.";
        return;
    }
    if (!SecurityArguments::BufferSize(Params)) {
        Answer = "501 PBSZ needs a number: PBSZ 0.";
        return;
    }
    // TLS protects the stream itself: the buffer size is always 0, whatever was asked for.
    Client.ProtectionBufferSet = true;
    Answer = "200 PBSZ=0";
}

void TFtpServer::CommandPROT(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    if (!Client.TlsActive()) {
        Answer = "503 PROT needs AUTH TLS first.";
        return;
    }
    if (!Client.ProtectionBufferSet) {
        Answer = "503 PROT needs PBSZ 0 first.";
        return;
    }
    switch (SecurityArguments::Protection(Params)) {
    case SecurityArguments::ProtLevel::Private:
        Client.DataProtected = true;
        Answer = "200 Protection level set to P.";
        break;
    case SecurityArguments::ProtLevel::Clear:
        if (!TlsAllowed(Client, TlsQuestion::PlainData)) {
            Answer = "534 Data connections in clear are refused here: use PROT P.";
            break;
        }
        Client.DataProtected = false;
        Answer = "200 Protection level set to C.";
        break;
    case SecurityArguments::ProtLevel::Unsupported:
        Answer = std::string("536 PROT ") +
                 static_cast<char>(std::toupper(static_cast<unsigned char>(FtpPath::Trimmed(Params)[0]))) +
                 " is not supported: use PROT P or PROT C.";
        break;
    case SecurityArguments::ProtLevel::Missing:
        Answer = "501 PROT needs a level: PROT P or PROT C.";
        break;
    case SecurityArguments::ProtLevel::Unknown:
        Answer = "504 Unknown protection level: use PROT P or PROT C.";
        break;
    }
}

void TFtpServer::CommandCCC(TFtpCtrlSocket&, TFtpString&, TFtpString&, TFtpString& Answer) {
    Answer = "533 CCC is refused: the control connection stays encrypted.";
}

void TFtpServer::CommandTLSHELLO(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    Client.Shutdown(0);
    Answer = "500 A TLS handshake came before AUTH TLS: connect with explicit FTP over TLS (FTPES), not "
             "implicit FTPS.";
    PostClientMessage(WM_FTPSRV_CLOSE_WHEN_SENT, Client);
}
