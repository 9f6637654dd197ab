/*
 * Builds certificates and keys with OpenSSL and hands them out as PEM text. One builder makes the
 * authority, the certificates it signs and the self-signed ones, depending on the issuer and the
 * authority flag it is given. The authority is kept as text for the life of the process and parsed
 * back for each signing, so no OpenSSL object outlives the call that made it.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>

namespace {

std::string PemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text must be copied before BIO_free.
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
}

std::string PemOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    // The context supplies the certificates from which some values are computed: "hash" for the
    // subject key identifier needs the public key already set in `cert`.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    // Adds a copy at the end (-1), so the extension made here is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

bool IsAddress(const std::string& name) {
    return name.find_first_not_of("0123456789.") == std::string::npos || name.find(':') != std::string::npos;
}

// A certificate for the names with a new P-256 key, signed by issuerKey (itself when null).
TestCertificate Make(const std::vector<std::string>& names, bool authority, X509* issuer,
                     EVP_PKEY* issuerKey) {
    // Counts up through the process, so certificates of the same issuer get different serial
    // numbers.
    static long serial = 1;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Valid from an hour ago until seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    const std::string cn = names.empty() ? std::string("Brindle test authority") : names.front();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()),
                               -1, -1, 0);
    // Self-signed certificates name themselves as issuer; the name is copied, so the common name
    // has to be in it by now.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (authority) {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    }
    AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (!names.empty()) {
        std::string san;
        for (const std::string& n : names) {
            if (!san.empty()) san += ",";
            san += (IsAddress(n) ? "IP:" : "DNS:") + n;
        }
        AddExtension(cert, signer, NID_subject_alt_name, san);
    }
    // The signature covers all fields and extensions, so nothing may be changed after this.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    TestCertificate out{PemOf(cert), PemOf(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

} // namespace

const TestCertificate& TestAuthority() {
    static const TestCertificate authority = Make({}, true, nullptr, nullptr);
    return authority;
}

TestCertificate SignedByTestAuthority(const std::vector<std::string>& names) {
    const TestCertificate& ca = TestAuthority();
    BIO* certBio = BIO_new_mem_buf(ca.certificatePem.data(), static_cast<int>(ca.certificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(ca.keyPem.data(), static_cast<int>(ca.keyPem.size()));
    X509* caCert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY* caKey = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    // Make borrows the authority's certificate and key; they are freed here afterwards.
    TestCertificate out = Make(names, false, caCert, caKey);
    X509_free(caCert);
    EVP_PKEY_free(caKey);
    BIO_free(certBio);
    BIO_free(keyBio);
    return out;
}

TestCertificate SelfSignedForTest(const std::vector<std::string>& names) {
    return Make(names, false, nullptr, nullptr);
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}
