// The server side of TLS that sockets share: a certificate with its key (TlsCredential) and the
// settings every handshake starts from (TlsContext). TLS 1.2 and 1.3 only, no renegotiation.
//
// The credential in force can be swapped while the server runs: a handshake takes the one in
// force when its ClientHello arrives, and connections already encrypted keep theirs. A hook sees
// each handshake's ClientHello (the server name and the application protocols offered) and may
// choose another credential and protocol for that handshake alone. Among the key-exchange groups
// the system's configuration allows, the context prefers the fast ones (TlsGroups).
#pragma once

#include "TlsGroups.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
struct stack_st_X509;

// A certificate (with the chain that follows it) and its private key, read once and immutable.
class TlsCredential {
public:
    // The largest certificate or key file read; a longer one is refused, not read.
    static constexpr long MaxFileBytes = 256 * 1024;

    // From PEM texts: the certificate first, then any chain certificates. Null with the reason in
    // error when the texts hold no certificate, no key, or a key that does not match.
    static std::shared_ptr<const TlsCredential> FromPem(const std::string& certificatePem,
                                                        const std::string& keyPem, std::string& error);
    // From two files (they may be the same file holding both).
    static std::shared_ptr<const TlsCredential> FromFiles(const std::string& certificateFile,
                                                          const std::string& keyFile, std::string& error);
    // Takes ownership of the objects (the chain may be null).
    TlsCredential(X509* certificate, EVP_PKEY* key, stack_st_X509* chain);
    ~TlsCredential();
    TlsCredential(const TlsCredential&) = delete;
    TlsCredential& operator=(const TlsCredential&) = delete;

    X509* Certificate() const { return certificate_; }
    EVP_PKEY* Key() const { return key_; }
    stack_st_X509* Chain() const { return chain_; }
    // SHA-256 of the certificate's DER form as colon-separated upper-case hexadecimal pairs.
    const std::string& Fingerprint() const { return fingerprint_; }
    // The same with SHA-1: the form lftp names a certificate by (never for checking it here).
    std::string Sha1Fingerprint() const;
    // The certificate's subject and issuer are the same name (no authority vouches for it).
    bool SelfIssued() const;
    // Seconds since the epoch after which the certificate is no longer valid.
    long long NotAfter() const;

private:
    X509* certificate_;
    EVP_PKEY* key_;
    stack_st_X509* chain_;
    std::string fingerprint_;
};

// What one ClientHello asks for.
struct TlsHello {
    std::string serverName;        // the SNI host name ("" when none was sent)
    std::vector<std::string> alpn; // the application protocols offered, in the client's order
};

// What the hook may choose for one handshake.
struct TlsChoice {
    std::shared_ptr<const TlsCredential> credential; // the credential in force unless replaced
    std::string alpn;                                // "" : the first offered of SetAlpnProtocols
    // The handshake is all the connection is for (a certificate shown to a validator): the socket
    // layer ends the connection once it is done, and its owner never hears of it as established.
    bool answerOnly = false;
};

class TlsContext;

// What a handshake in progress keeps for the context's callbacks (the SSL's app data).
struct TlsHandshakeNote {
    const TlsContext* context = nullptr;
    std::string alpn;                                // the protocol chosen for this handshake
    std::shared_ptr<const TlsCredential> credential; // the credential it presents
    bool answerOnly = false;                         // see TlsChoice
    std::string error;                               // why the ClientHello was refused
};

class TlsContext {
public:
    using HelloHook = std::function<void(const TlsHello& hello, TlsChoice& choice)>;

    // A context with the credential (which may be null: handshakes then fail until one is set).
    // The first one makes the process ignore SIGPIPE unless it handles the signal already.
    explicit TlsContext(std::shared_ptr<const TlsCredential> credential);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    void SetCredential(std::shared_ptr<const TlsCredential> credential);
    std::shared_ptr<const TlsCredential> Credential() const { return credential_; }
    // Application protocols answered to ALPN, in order of preference; empty: ALPN is ignored.
    void SetAlpnProtocols(std::vector<std::string> protocols) { alpn_ = std::move(protocols); }
    const std::vector<std::string>& AlpnProtocols() const { return alpn_; }
    void SetHelloHook(HelloHook hook) { hook_ = std::move(hook); }
    // A certificate shown only to handshakes that offer the application protocol `protocol` (a
    // certificate authority's validator offers "acme-tls/1" and nothing else), which then end
    // without their connection's owner hearing of them; every other handshake is unchanged, and
    // the protocol is never chosen for one. A null credential withdraws the answer: handshakes
    // that offer the protocol are then refused. Set on the thread of the event loop.
    void SetAnswerFor(const std::string& protocol, std::shared_ptr<const TlsCredential> credential);
    bool Answering() const { return answer_ != nullptr; }
    // Whether sockets may hand encryption of what they send to the kernel where it offers that.
    void SetKernelTlsWanted(bool wanted);
    bool KernelTlsWanted() const { return kernelTls_; }

    SSL_CTX* Raw() const { return ctx_; }
    // The key-exchange groups the context puts first, learned when it was made.
    const TlsGroups& Groups() const { return groups_; }

    // Called for each ClientHello: sets the credential (and the protocol to choose) on the SSL, and
    // the key-exchange groups. Once per handshake: a second ClientHello (after a
    // HelloRetryRequest) keeps the first one's choice.
    bool ChooseForHello(SSL* ssl, TlsHandshakeNote& note) const;

private:
    SSL_CTX* ctx_ = nullptr;
    std::shared_ptr<const TlsCredential> credential_;
    std::vector<std::string> alpn_;
    TlsGroups groups_;
    HelloHook hook_;
    std::string answerProtocol_;
    std::shared_ptr<const TlsCredential> answer_;
    bool kernelTls_ = true;
};

// The text of OpenSSL's most recent error (and clears the queue); fallback when there is none.
std::string TlsErrorText(const std::string& fallback);
