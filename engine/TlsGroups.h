// The key-exchange groups a TLS server context offers, and the server's own order among them.
//
// The system's configuration decides which groups a context may use; OpenSSL then takes the first
// key share of the client's that the context allows, whatever the context's own order. A client
// that leads with a costly group (P-384, P-521) would so make every handshake pay for it.
// TlsGroups learns, once per context, which of the fast groups (X25519, then P-256: the security
// of our P-256 certificates and AES-128) the configuration allows, and for each ClientHello
// narrows that connection's groups to the allowed fast ones the client supports, in that order:
// a client that sent a share for a slower group is asked for a fast one (HelloRetryRequest), a
// client whose share is already fast is served at once, and a client (or a configuration) without
// a fast group keeps the configuration's list untouched. No group outside the configuration's set
// is ever used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

class TlsGroups {
public:
    // TLS's numbers of the groups this class puts first.
    static constexpr uint16_t X25519 = 0x001d;
    static constexpr uint16_t P256 = 0x0017;

    TlsGroups() = default;
    // Learns which fast groups handshakes on ctx may use: one handshake in memory per group, with
    // a client that offers that group alone. Call before the context's callbacks are set (the
    // handshakes must not reach them).
    static TlsGroups Learn(SSL_CTX* ctx);

    // The allowed fast groups in the server's order (TLS numbers).
    const std::vector<uint16_t>& Preferred() const { return preferred_; }

    // For a ClientHello being handled (the ClientHello callback): sets ssl's groups to the
    // preferred groups the client lists as supported. False (and ssl unchanged) when there is
    // none, or the client's list cannot be read (OpenSSL then judges the extension itself).
    bool NarrowForHello(SSL* ssl) const;

    // The groups of a supported_groups extension's body, in the client's order; empty when the
    // body is malformed (its lengths do not add up).
    static std::vector<uint16_t> ReadSupportedGroups(const unsigned char* body, size_t size);
    // What NarrowForHello sets for a client listing `supported`: preferred ∩ supported, in
    // preferred's order.
    static std::vector<uint16_t> Choose(const std::vector<uint16_t>& preferred,
                                        const std::vector<uint16_t>& supported);

    // "X25519", "P-256", "P-384", … for a group as SSL_get_negotiated_group gives it; "" for none.
    static std::string NameOfNegotiated(int nid);

private:
    std::vector<uint16_t> preferred_;
};
