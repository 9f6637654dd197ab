#include "core/SelfSignedCertificate.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

std::string Pem(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(n));
}

bool IsHostName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-"
                       "9-]{0,61}[A-Za-z0-9])?)*$"));
    return pattern.match(name).hasMatch();
}

void Extend(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str())) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

} // namespace

namespace SelfSignedCertificate {

CertificatePem Make(const QStringList& names, int days) {
    QStringList alternatives;
    QString commonName;
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        QHostAddress address;
        QString entry;
        if (address.setAddress(name))
            entry = QStringLiteral("IP:") + address.toString();
        else if (IsHostName(name))
            entry = QStringLiteral("DNS:") + name;
        if (entry.isEmpty() || alternatives.contains(entry)) continue;
        alternatives << entry;
        if (commonName.isEmpty()) commonName = name;
    }
    if (commonName.isEmpty()) commonName = QStringLiteral("Brindle");

    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F; // a positive number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(days) * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Brindle"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(cert, subject);
    Extend(cert, NID_basic_constraints, "critical,CA:FALSE");
    Extend(cert, NID_key_usage, "critical,digitalSignature");
    Extend(cert, NID_ext_key_usage, "serverAuth");
    Extend(cert, NID_subject_key_identifier, "hash");
    if (!alternatives.isEmpty())
        Extend(cert, NID_subject_alt_name, alternatives.join(QLatin1Char(',')).toStdString());
    X509_sign(cert, key, EVP_sha256());

    CertificatePem out;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    out.certificate = Pem(bio);
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    out.key = Pem(bio);
    BIO_free(bio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

} // namespace SelfSignedCertificate
