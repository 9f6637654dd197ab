// The certificates an automatic certificate's round makes or reads, on OpenSSL: the certificate
// request sent to finalize an order, the self-signed answer to a tls-alpn-01 challenge, and what
// a certificate that came back says about itself (addresses, lifetime).
#pragma once

#include "core/AcmeKey.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace AcmeCertificates {

// A certificate signing request (DER) for `addresses` (IPv4 or IPv6, as text) as IP subject
// alternative names, signed by `key`. Empty when an address cannot be read.
QByteArray RequestDer(const AcmeKey& key, const QStringList& addresses);

// The tls-alpn-01 answer for `address`: a self-signed certificate naming it, carrying the
// critical acmeIdentifier extension with SHA-256 of the key authorization.
struct AlpnAnswer {
    QByteArray certificatePem;
    QByteArray keyPem;
};
AlpnAnswer AlpnChallengeCertificate(const QString& address, const QByteArray& keyAuthorization);

// What a PEM certificate (the first of a chain) says about itself.
struct Facts {
    bool valid = false; // false: no certificate could be read
    QDateTime notBefore;
    QDateTime notAfter;
    QStringList ipAddresses; // its IP subject alternative names, as text
    QString issuer;          // the issuer's common name (or the whole name)
    QByteArray sha256;       // fingerprint of the DER form
};
Facts Read(const QByteArray& pem);

// True when `keyPem` is the private key of the first certificate in `chainPem`.
bool KeyMatches(const QByteArray& chainPem, const QByteArray& keyPem);

} // namespace AcmeCertificates
