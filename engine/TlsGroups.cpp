#include "TlsGroups.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/tls1.h>
#include <openssl/x509.h>

#include <algorithm>

namespace {

struct FastGroup {
    uint16_t id; // TLS's number
    int nid;     // OpenSSL's
    const char* name;
};

// The server's order: X25519 is the cheapest; P-256 is what every TLS 1.3 client must support
// and matches the certificates' key.
constexpr FastGroup FastGroups[] = {
    {TlsGroups::X25519, NID_X25519, "X25519"},
    {TlsGroups::P256, NID_X9_62_prime256v1, "P-256"},
};

// The most turns an in-memory handshake takes (it needs four or five).
constexpr int MaxProbeTurns = 20;

// A throwaway P-256 key with a self-signed certificate, for the server side of the handshakes
// that learn a context's groups (the context may have no certificate yet). Made once.
class ProbeIdentity {
public:
    ProbeIdentity() {
        key_ = EVP_EC_gen("P-256");
        certificate_ = X509_new();
        if (!key_ || !certificate_) return;
        X509_set_version(certificate_, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate_), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate_), 24L * 3600 * 365 * 10);
        X509_NAME* name = X509_get_subject_name(certificate_);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("probe"),
                                   -1, -1, 0);
        X509_set_issuer_name(certificate_, name);
        X509_set_pubkey(certificate_, key_);
        ok_ = X509_sign(certificate_, key_, EVP_sha256()) > 0;
    }
    ~ProbeIdentity() {
        X509_free(certificate_);
        EVP_PKEY_free(key_);
    }
    ProbeIdentity(const ProbeIdentity&) = delete;
    ProbeIdentity& operator=(const ProbeIdentity&) = delete;

    bool Use(SSL* ssl) const {
        return ok_ && SSL_use_certificate(ssl, certificate_) == 1 && SSL_use_PrivateKey(ssl, key_) == 1;
    }

private:
    EVP_PKEY* key_ = nullptr;
    X509* certificate_ = nullptr;
    bool ok_ = false;
};

const ProbeIdentity& Identity() {
    static const ProbeIdentity identity;
    return identity;
}

// One step of a handshake: true while it may go on (done, or waiting for the other side).
bool Step(SSL* ssl, bool& done) {
    if (done) return true;
    const int rc = SSL_do_handshake(ssl);
    if (rc == 1) {
        done = true;
        return true;
    }
    const int err = SSL_get_error(ssl, rc);
    return err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
}

// A handshake in memory between ctx's server side and a client that offers only `group`: true
// when it completes on that group.
bool HandshakeOn(SSL_CTX* ctx, const FastGroup& group) {
    SSL_CTX* clientCtx = SSL_CTX_new(TLS_client_method());
    SSL* client = clientCtx ? SSL_new(clientCtx) : nullptr;
    SSL* server = SSL_new(ctx);
    BIO* clientEnd = nullptr;
    BIO* serverEnd = nullptr;
    bool ok = client && server && SSL_set1_groups_list(client, group.name) == 1 && Identity().Use(server) &&
              SSL_set_num_tickets(server, 0) == 1 && BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0) == 1;
    if (ok) {
        SSL_set_bio(client, clientEnd, clientEnd);
        SSL_set_bio(server, serverEnd, serverEnd);
        SSL_set_connect_state(client);
        SSL_set_accept_state(server);
        bool clientDone = false;
        bool serverDone = false;
        for (int turn = 0; ok && !(clientDone && serverDone); ++turn)
            ok = turn < MaxProbeTurns && Step(client, clientDone) && Step(server, serverDone);
        ok = ok && SSL_get_negotiated_group(server) == group.nid;
    }
    SSL_free(server);
    SSL_free(client);
    SSL_CTX_free(clientCtx);
    ERR_clear_error();
    return ok;
}

} // namespace

TlsGroups TlsGroups::Learn(SSL_CTX* ctx) {
    TlsGroups groups;
    if (!ctx) return groups;
    // The handshakes' sessions are not kept for resumption.
    const long cacheMode = SSL_CTX_get_session_cache_mode(ctx);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    for (const FastGroup& group : FastGroups)
        if (HandshakeOn(ctx, group)) groups.preferred_.push_back(group.id);
    SSL_CTX_set_session_cache_mode(ctx, cacheMode);
    return groups;
}

bool TlsGroups::NarrowForHello(SSL* ssl) const {
    if (preferred_.empty()) return false;
    const unsigned char* body = nullptr;
    size_t size = 0;
    if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_supported_groups, &body, &size) != 1) return false;
    const std::vector<uint16_t> chosen = Choose(preferred_, ReadSupportedGroups(body, size));
    if (chosen.empty()) return false;
    std::vector<int> nids;
    for (uint16_t id : chosen)
        for (const FastGroup& group : FastGroups)
            if (group.id == id) nids.push_back(group.nid);
    return SSL_set1_groups(ssl, nids.data(), static_cast<long>(nids.size())) == 1;
}

std::vector<uint16_t> TlsGroups::ReadSupportedGroups(const unsigned char* body, size_t size) {
    std::vector<uint16_t> out;
    if (!body || size < 2) return out;
    const size_t total = (static_cast<size_t>(body[0]) << 8) | body[1];
    if (total + 2 != size || total % 2 != 0) return out;
    for (size_t i = 2; i + 1 < size; i += 2)
        out.push_back(static_cast<uint16_t>((body[i] << 8) | body[i + 1]));
    return out;
}

std::vector<uint16_t> TlsGroups::Choose(const std::vector<uint16_t>& preferred,
                                        const std::vector<uint16_t>& supported) {
    std::vector<uint16_t> out;
    for (uint16_t id : preferred)
        if (std::find(supported.begin(), supported.end(), id) != supported.end()) out.push_back(id);
    return out;
}

std::string TlsGroups::NameOfNegotiated(int nid) {
    if (nid <= 0) return {};
    if ((nid & TLSEXT_nid_unknown) != 0) return "group " + std::to_string(nid & 0xffff);
    if (const char* nist = EC_curve_nid2nist(nid)) return nist;
    if (const char* name = OBJ_nid2sn(nid)) return name;
    ERR_clear_error();
    return "group " + std::to_string(nid);
}
