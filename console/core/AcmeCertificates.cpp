/*
 * Builds and reads X.509 data with OpenSSL for certificates that name IP addresses. Both builders
 * turn address texts into one list of IP names, put it into the request or certificate, and sign
 * last, because the signature covers everything set before it. The readers look only at the first
 * certificate of a PEM text. Failures come back as empty or null results rather than exceptions,
 * and OpenSSL objects are held in owning pointers except where a call hands them on or they are
 * freed by hand.
 */
#include "core/AcmeCertificates.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QtEndian>

#include <memory>
#include <openssl/asn1.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// id-pe-acmeIdentifier (RFC 8737).
constexpr const char* kAcmeIdentifierOid = "1.3.6.1.5.5.7.1.31";
constexpr int kAlpnCertificateDays = 7;

// The free function is a template argument, so the deleter holds no data and a unique_ptr using it
// needs no pointer to that function.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using RequestPtr = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
// BIO_free returns an int and so does not fit Deleter, which expects a function returning void.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;

// The IP names for `addresses`; null when one is not an address.
GENERAL_NAMES* ipNames(const QStringList& addresses) {
    // Owns the list until release(), so the early return for an unreadable address also frees the
    // names gathered so far.
    NamesPtr names(sk_GENERAL_NAME_new_null());
    for (const QString& text : addresses) {
        ASN1_OCTET_STRING* ip = a2i_IPADDRESS(text.toLatin1().constData());
        if (!ip) return nullptr;
        GENERAL_NAME* name = GENERAL_NAME_new();
        // set0 hands the octet string over to the name, and the push below hands the name to the
        // list; neither may be freed separately afterwards.
        GENERAL_NAME_set0_value(name, GEN_IPADD, ip);
        sk_GENERAL_NAME_push(names.get(), name);
    }
    return names.release();
}

QByteArray pemOf(X509* certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    char* data = nullptr;
    // The data pointer refers to memory inside the BIO, so the bytes are copied into the
    // QByteArray before the BIO is freed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

QDateTime timeOf(const ASN1_TIME* time) {
    struct tm parts = {};
    // The null test matters because ASN1_TIME_to_tm takes a null time to mean the current time. A
    // failure gives an invalid QDateTime.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return {};
    // struct tm counts years from 1900 and months from 0: tm_year 130 with tm_mon 0 is January
    // 2030.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

// The BIO reads the caller's bytes in place, so pem must stay alive during the call. The caller
// owns the certificate returned; null means none could be read.
X509* firstCertificate(const QByteArray& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    return bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
}

} // namespace

namespace AcmeCertificates {

QByteArray RequestDer(const AcmeKey& key, const QStringList& addresses) {
    if (key.isNull() || addresses.isEmpty()) return {};
    NamesPtr names(ipNames(addresses));
    if (!names) return {};
    RequestPtr request(X509_REQ_new());
    // Version numbers are stored one lower than they are spoken of: 0 here is version 1, and the 2
    // in the challenge certificate is version 3, which extensions need.
    X509_REQ_set_version(request.get(), 0);
    X509_EXTENSIONS* extensions = sk_X509_EXTENSION_new_null();
    X509_EXTENSION* san = X509V3_EXT_i2d(NID_subject_alt_name, 0, names.get());
    sk_X509_EXTENSION_push(extensions, san);
    // The extensions are encoded into the request here, so the stack can be freed straight after,
    // whether or not adding them worked.
    const bool added = X509_REQ_add_extensions(request.get(), extensions) == 1;
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    if (!added || X509_REQ_set_pubkey(request.get(), key.raw()) != 1 ||
        X509_REQ_sign(request.get(), key.raw(), EVP_sha256()) <= 0)
        return {};
    // With a null pointer passed in, i2d allocates the buffer itself; it is copied into the
    // QByteArray and then released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_X509_REQ(request.get(), &der);
    if (length <= 0) return {};
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

AlpnAnswer AlpnChallengeCertificate(const QString& address, const QByteArray& keyAuthorization) {
    // The key is made afresh for each challenge and signs the certificate that carries its public
    // half, which makes the certificate self-signed.
    const AcmeKey key = AcmeKey::Generate();
    NamesPtr names(ipNames({address}));
    if (!names) return {};
    X509Ptr certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 60L * 60 * 24 * kAlpnCertificateDays);
    X509_set_pubkey(certificate.get(), key.raw());
    X509_add1_ext_i2d(certificate.get(), NID_subject_alt_name, names.get(), 0, 0);

    // The extension's value is the DER of an OCTET STRING holding the 32-byte digest.
    const QByteArray digest = QCryptographicHash::hash(keyAuthorization, QCryptographicHash::Sha256);
    // Tag 0x04 and length 0x20 (32) precede the digest, so the value is 34 bytes. The extension
    // adds its own octet string around these bytes, hence the two layers.
    QByteArray inner = QByteArray("\x04\x20", 2) + digest;
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(inner.constData()),
                          static_cast<int>(inner.size()));
    ASN1_OBJECT* oid = OBJ_txt2obj(kAcmeIdentifierOid, 1);
    X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, oid, 1, value);
    // The certificate takes a copy, so the extension, the object identifier and the value are all
    // still ours to free below. Position -1 appends.
    X509_add_ext(certificate.get(), extension, -1);
    X509_EXTENSION_free(extension);
    ASN1_OBJECT_free(oid);
    ASN1_OCTET_STRING_free(value);

    if (X509_sign(certificate.get(), key.raw(), EVP_sha256()) <= 0) return {};
    return {pemOf(certificate.get()), key.PrivatePem()};
}

Facts Read(const QByteArray& pem) {
    Facts facts;
    X509Ptr certificate(firstCertificate(pem));
    if (!certificate) return facts;
    facts.valid = true;
    facts.notBefore = timeOf(X509_get0_notBefore(certificate.get()));
    facts.notAfter = timeOf(X509_get0_notAfter(certificate.get()));
    NamesPtr names(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, nullptr, nullptr)));
    // names is null when the certificate has no subject alternative names; the loop then does not
    // run and the address list stays empty.
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type != GEN_IPADD) continue;
        const ASN1_OCTET_STRING* ip = name->d.iPAddress;
        const QByteArray raw(reinterpret_cast<const char*>(ASN1_STRING_get0_data(ip)),
                             ASN1_STRING_length(ip));
        QHostAddress address;
        if (raw.size() == 4)
            address.setAddress(qFromBigEndian<quint32>(raw.constData()));
        else if (raw.size() == 16)
            address.setAddress(reinterpret_cast<const quint8*>(raw.constData()));
        // Bytes 7F 00 00 01 are read big-endian as 0x7F000001 and become 127.0.0.1. A name that is
        // neither 4 nor 16 bytes long leaves the address null and is passed over.
        if (!address.isNull()) facts.ipAddresses.append(address.toString());
    }
    char issuer[256] = {};
    X509_NAME* issuerName = X509_get_issuer_name(certificate.get());
    if (X509_NAME_get_text_by_NID(issuerName, NID_commonName, issuer, sizeof issuer) <= 0)
        X509_NAME_oneline(issuerName, issuer, sizeof issuer);
    facts.issuer = QString::fromUtf8(issuer);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate.get(), EVP_sha256(), digest, &length);
    facts.sha256 = QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length));
    return facts;
}

bool KeyMatches(const QByteArray& chainPem, const QByteArray& keyPem) {
    X509Ptr certificate(firstCertificate(chainPem));
    const AcmeKey key = AcmeKey::FromPem(keyPem);
    return certificate && !key.isNull() && X509_check_private_key(certificate.get(), key.raw()) == 1;
}

} // namespace AcmeCertificates
