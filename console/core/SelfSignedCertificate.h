// A new self-signed certificate for this computer: an ECDSA P-256 key and a certificate naming
// the given addresses and host names (subject alternative names), signed with SHA-256.
#pragma once

#include <QStringList>

#include <string>

struct CertificatePem {
    std::string certificate;
    std::string key; // PKCS#8, no pass phrase
};

namespace SelfSignedCertificate {

// Valid from an hour ago for `days` days. Names that are neither an IP address nor a host name
// are left out; the first name left is also the common name ("Brindle" when none is left).
CertificatePem Make(const QStringList& names, int days);

} // namespace SelfSignedCertificate
