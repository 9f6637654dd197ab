/*
 * Loads certificates with their keys and chains from PEM, sets up the server's SSL_CTX and chooses
 * what each connection presents. During a handshake OpenSSL calls OnClientHello first, which takes
 * the connection's TlsHandshakeNote from the SSL's app data and has ChooseForHello fill it; OnAlpn
 * then reads the chosen protocol from the same note. The note must therefore be attached, with its
 * context set, before the handshake starts. Credentials are shared and constant, so a new one can
 * be put in force while connections still hold the old one.
 */
#include "TlsContext.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/tls1.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Marks the sessions made here, so that a session is resumed only under the same id context. Its
// length is passed without the closing NUL.
constexpr unsigned char SessionIdContext[] = "Brindle";

// Upper-case hex with colons between bytes: 0x0A, 0xFF gives "0A:FF"; no bytes give an empty
// string.
std::string HexPairs(const unsigned char* bytes, unsigned n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        if (i > 0) out += ':';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Reads at most MaxFileBytes of a file; false with the reason when it is larger or unreadable.
bool ReadBounded(const std::string& path, std::string& out, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // One byte more than the limit is asked for, so a file of exactly MaxFileBytes passes and a
    // larger one shows itself by filling the extra byte, without a separate size query.
    out.assign(static_cast<size_t>(TlsCredential::MaxFileBytes) + 1, '\0');
    size_t n = std::fread(out.data(), 1, out.size(), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = "cannot read " + path;
        return false;
    }
    if (n > static_cast<size_t>(TlsCredential::MaxFileBytes)) {
        error = path + " is larger than " + std::to_string(TlsCredential::MaxFileBytes / 1024) +
                " KiB: not a certificate or key file";
        return false;
    }
    // Drops the zero filling behind the bytes really read.
    out.resize(n);
    return true;
}

// Reads the list of a TLS extension whose entries carry a one-byte (ALPN) length.
std::vector<std::string> AlpnList(const unsigned char* p, size_t len) {
    std::vector<std::string> out;
    if (len < 2) return out;
    // The first two bytes give the length of the list in network order. For 00 03 02 68 32 the
    // total is 3, and the one entry has length 2: "h2". A total that runs past the extension
    // yields an empty list.
    size_t total = (static_cast<size_t>(p[0]) << 8) | p[1];
    if (total + 2 > len) return out;
    for (size_t i = 2; i < total + 2;) {
        size_t n = p[i];
        // An empty entry or one reaching beyond the list ends the reading; the entries before it
        // are kept.
        if (n == 0 || i + 1 + n > total + 2) break;
        out.emplace_back(reinterpret_cast<const char*>(p + i + 1), n);
        i += 1 + n;
    }
    return out;
}

// Looks at the first entry only, which must be of type 0 (a host name). The name "a.b" has a list
// length of 6 and a name length of 3, so 5 + 3 just fits 6 + 2. Anything that does not fit gives
// an empty name.
std::string ServerName(const unsigned char* p, size_t len) {
    // list length (2), then entries: type (1), length (2), name
    if (len < 5) return {};
    size_t total = (static_cast<size_t>(p[0]) << 8) | p[1];
    if (total + 2 > len || p[2] != 0) return {};
    size_t n = (static_cast<size_t>(p[3]) << 8) | p[4];
    if (5 + n > total + 2) return {};
    return std::string(reinterpret_cast<const char*>(p + 5), n);
}

// Runs before OpenSSL has picked a certificate, so the choice can still depend on what the client
// offers. A failure here ends the handshake with the alert set.
int OnClientHello(SSL* ssl, int* alert, void*) {
    auto* note = static_cast<TlsHandshakeNote*>(SSL_get_app_data(ssl));
    if (!note || !note->context) {
        *alert = SSL_AD_INTERNAL_ERROR;
        return SSL_CLIENT_HELLO_ERROR;
    }
    if (!note->context->ChooseForHello(ssl, *note)) {
        *alert = SSL_AD_HANDSHAKE_FAILURE;
        return SSL_CLIENT_HELLO_ERROR;
    }
    return SSL_CLIENT_HELLO_SUCCESS;
}

int OnAlpn(SSL* ssl, const unsigned char** out, unsigned char* outLen, const unsigned char* in,
           unsigned inLen, void*) {
    auto* note = static_cast<TlsHandshakeNote*>(SSL_get_app_data(ssl));
    if (!note || !note->context) return SSL_TLSEXT_ERR_NOACK;
    std::vector<std::string> wanted;
    // A protocol fixed by ChooseForHello is the sole candidate; otherwise the context's list
    // applies.
    if (!note->alpn.empty())
        wanted.push_back(note->alpn);
    else
        wanted = note->context->AlpnProtocols();
    // The outer loop runs over the server's list, so the server's order decides when the client
    // offers several matches. The result points into the client's own list, and nothing has to be
    // kept alive for it.
    for (const std::string& protocol : wanted) {
        for (unsigned i = 0; i < inLen;) {
            unsigned n = in[i];
            if (i + 1 + n > inLen) break;
            if (n == protocol.size() && std::memcmp(in + i + 1, protocol.data(), n) == 0) {
                *out = in + i + 1;
                *outLen = static_cast<unsigned char>(n);
                return SSL_TLSEXT_ERR_OK;
            }
            i += 1 + n;
        }
    }
    // Without a match the handshake goes on with no protocol agreed, rather than being refused.
    return SSL_TLSEXT_ERR_NOACK;
}

} // namespace

// Empties the thread's OpenSSL error queue, which hands out the oldest entry first, and words the
// last one taken. The fallback serves for an empty queue or an error without a reason text.
std::string TlsErrorText(const std::string& fallback) {
    unsigned long code = ERR_get_error();
    unsigned long last = code;
    while (code != 0) {
        last = code;
        code = ERR_get_error();
    }
    if (last == 0) return fallback;
    const char* reason = ERR_reason_error_string(last);
    return reason ? reason : fallback;
}

// ---------------------------------------------------------------------------------------------
// TlsCredential

TlsCredential::TlsCredential(X509* certificate, EVP_PKEY* key, stack_st_X509* chain)
    : certificate_(certificate), key_(key), chain_(chain) {
    // The SHA-256 fingerprint is worked out once here; it stays empty without a certificate.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (certificate_ && X509_digest(certificate_, EVP_sha256(), md, &n) == 1) fingerprint_ = HexPairs(md, n);
}

TlsCredential::~TlsCredential() {
    X509_free(certificate_);
    EVP_PKEY_free(key_);
    if (chain_) sk_X509_pop_free(chain_, X509_free);
}

std::string TlsCredential::Sha1Fingerprint() const {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (!certificate_ || X509_digest(certificate_, EVP_sha1(), md, &n) != 1) return {};
    return HexPairs(md, n);
}

// Compares the two names only, not the signature. Needs a certificate, which every credential
// returned by FromPem has.
bool TlsCredential::SelfIssued() const {
    return X509_NAME_cmp(X509_get_subject_name(certificate_), X509_get_issuer_name(certificate_)) == 0;
}

// Seconds since 1970, with the certificate's time read as UTC by timegm; 0 when there is no
// readable date.
long long TlsCredential::NotAfter() const {
    const ASN1_TIME* t = X509_get0_notAfter(certificate_);
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
    return static_cast<long long>(timegm(&tm));
}

// The first certificate in the text is the server's own, and those after it become the chain in
// the order they stand. Each failure sets error, returns null and leaves no entry of its own in
// OpenSSL's queue, where a later TlsErrorText would pick it up.
std::shared_ptr<const TlsCredential> TlsCredential::FromPem(const std::string& certificatePem,
                                                            const std::string& keyPem, std::string& error) {
    ERR_clear_error();
    if (certificatePem.size() > static_cast<size_t>(MaxFileBytes) ||
        keyPem.size() > static_cast<size_t>(MaxFileBytes)) {
        error = "the certificate or key is larger than " + std::to_string(MaxFileBytes / 1024) + " KiB";
        return nullptr;
    }
    BIO* certBio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
    X509* certificate = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
    stack_st_X509* chain = nullptr;
    if (certificate) {
        chain = sk_X509_new_null();
        while (X509* extra = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr))
            sk_X509_push(chain, extra);
    }
    BIO_free(certBio);
    ERR_clear_error(); // the end of the chain is reported as an error
    if (!certificate) {
        error = "no certificate (PEM) found";
        return nullptr;
    }
    BIO* keyBio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    // A key protected by a pass phrase is refused rather than asked for.
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(
                                 keyBio, nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                           : nullptr;
    BIO_free(keyBio);
    // Takes ownership before the key is checked, so the early returns below free certificate, key
    // and chain through the destructor.
    auto credential = std::make_shared<TlsCredential>(certificate, key, chain);
    if (!key) {
        ERR_clear_error();
        error = "no private key (PEM, without a pass phrase) found";
        return nullptr;
    }
    if (X509_check_private_key(certificate, key) != 1) {
        ERR_clear_error();
        error = "the private key does not belong to the certificate";
        return nullptr;
    }
    return credential;
}

std::shared_ptr<const TlsCredential>
TlsCredential::FromFiles(const std::string& certificateFile, const std::string& keyFile, std::string& error) {
    std::string certificatePem, keyPem;
    if (!ReadBounded(certificateFile, certificatePem, error)) return nullptr;
    if (!ReadBounded(keyFile, keyPem, error)) return nullptr;
    return FromPem(certificatePem, keyPem, error);
}

// ---------------------------------------------------------------------------------------------
// TlsContext

TlsContext::TlsContext(std::shared_ptr<const TlsCredential> credential) : credential_(std::move(credential)) {
    // OpenSSL writes to the socket with write(2), which raises SIGPIPE when the peer has gone;
    // the engine learns of that from the failed write instead. A handler the program set stays.
    struct sigaction current {};
    // Reads the present handler first, so that SIGPIPE is ignored only where the default action,
    // ending the process, is in force.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_server_method());
    // A context without ctx_ remains usable as an object: SetKernelTlsWanted checks for it, and
    // the destructor's SSL_CTX_free accepts null.
    if (!ctx_) return;
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    groups_ = TlsGroups::Learn(ctx_); // before the callbacks, which its handshakes must not reach
    SSL_CTX_set_options(ctx_, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE |
                                  SSL_OP_NO_COMPRESSION | SSL_OP_ENABLE_KTLS);
    // A write may end after whole records, and is retried from wherever the rest then lies.
    SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_session_id_context(ctx_, SessionIdContext, sizeof SessionIdContext - 1);
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_SERVER);
    SSL_CTX_set_client_hello_cb(ctx_, OnClientHello, nullptr);
    SSL_CTX_set_alpn_select_cb(ctx_, OnAlpn, nullptr);
}

TlsContext::~TlsContext() {
    SSL_CTX_free(ctx_);
}

// Applies to handshakes that have yet to choose; a note already filled keeps its own reference to
// the earlier credential.
void TlsContext::SetCredential(std::shared_ptr<const TlsCredential> credential) {
    credential_ = std::move(credential);
}

// An SSL copies the options when it is created, so a change reaches later connections and leaves
// existing ones as they are.
void TlsContext::SetKernelTlsWanted(bool wanted) {
    kernelTls_ = wanted;
    if (!ctx_) return;
    if (wanted)
        SSL_CTX_set_options(ctx_, SSL_OP_ENABLE_KTLS);
    else
        SSL_CTX_clear_options(ctx_, SSL_OP_ENABLE_KTLS);
}

// An empty protocol switches the answer off. A protocol with a null credential stays recognised,
// and clients asking for it are refused.
void TlsContext::SetAnswerFor(const std::string& protocol, std::shared_ptr<const TlsCredential> credential) {
    answerProtocol_ = protocol;
    answer_ = std::move(credential);
}

bool TlsContext::ChooseForHello(SSL* ssl, TlsHandshakeNote& note) const {
    // The ClientHello that answers a HelloRetryRequest repeats the first one but for its key
    // share: the choice made for the first one stands, and the hook is not asked again.
    if (note.credential) return true;
    TlsChoice choice;
    // The credential in force is the default, which the hook may keep or replace.
    choice.credential = credential_;
    TlsHello hello;
    const unsigned char* p = nullptr;
    size_t len = 0;
    if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation, &p, &len) == 1)
        hello.alpn = AlpnList(p, len);
    const bool asksForAnswer = !answerProtocol_.empty() && std::find(hello.alpn.begin(), hello.alpn.end(),
                                                                     answerProtocol_) != hello.alpn.end();
    // The answer protocol goes before the hook, which is not asked for such a connection. One
    // offer of it among several is enough, and fixing choice.alpn makes OnAlpn agree to no other.
    if (asksForAnswer) {
        if (!answer_) {
            note.error = "no answer for " + answerProtocol_ + " is shown now";
            return false;
        }
        choice.credential = answer_;
        choice.alpn = answerProtocol_;
        choice.answerOnly = true;
    } else if (hook_) {
        if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &p, &len) == 1)
            hello.serverName = ServerName(p, len);
        hook_(hello, choice);
    }
    // Null when no credential was set, or when the hook left none in the choice.
    const TlsCredential* c = choice.credential.get();
    if (!c) {
        note.error = "no certificate is in force";
        return false;
    }
    // These set the certificate on this one SSL, not on the shared context, so simultaneous
    // connections can present different ones. OpenSSL takes its own references, and a credential
    // without a chain skips the last call.
    if (SSL_use_certificate(ssl, c->Certificate()) != 1 || SSL_use_PrivateKey(ssl, c->Key()) != 1 ||
        (c->Chain() && SSL_set1_chain(ssl, c->Chain()) != 1)) {
        note.error = TlsErrorText("the certificate cannot be used");
        return false;
    }
    groups_.NarrowForHello(ssl);
    // The note is filled only after every step has succeeded: a set credential is what marks the
    // choice as made at the top of this method.
    note.alpn = choice.alpn;
    note.credential = choice.credential;
    note.answerOnly = choice.answerOnly;
    return true;
}
