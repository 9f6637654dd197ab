// The keys an automatic certificate needs, on OpenSSL: the ES256 (P-256) account key that signs
// every request to the certificate authority, and the fresh P-256 key of each certificate. Keys
// are written owner-only (0600) and never logged.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

// Base64 without padding in the URL alphabet, as every part of a signed request is written.
QByteArray Base64Url(const QByteArray& bytes);

class AcmeKey {
public:
    // A new P-256 key; throws std::runtime_error when the crypto library fails.
    static AcmeKey Generate();
    // The key of a PEM text; an invalid key (or one that is not P-256) gives an empty AcmeKey.
    static AcmeKey FromPem(const QByteArray& pem);
    // The key kept in `path`, made and written owner-only when the file does not exist. A file
    // that cannot be read as a P-256 key is left as it is: `error` says why, the key is empty.
    static AcmeKey LoadOrCreate(const QString& path, QString& error);

    bool isNull() const { return !key_; }
    QByteArray PrivatePem() const;
    // The public key as a JSON Web Key: {"crv":"P-256","kty":"EC","x":…,"y":…}.
    QJsonObject Jwk() const;
    // The JWK thumbprint: base64url of SHA-256 over the key's members in lexical order.
    QByteArray Thumbprint() const;
    // An ES256 signature of `data`: r and s, 32 bytes each (not the DER form).
    QByteArray Sign(const QByteArray& data) const;

    EVP_PKEY* raw() const { return key_.get(); }

private:
    std::shared_ptr<EVP_PKEY> key_;
};

// Writes `bytes` to `path` through a temporary file, owner-only from the first byte on.
bool WriteOwnerOnly(const QString& path, const QByteArray& bytes, QString& error);
