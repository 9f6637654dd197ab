/*
 * Makes, loads, stores and uses P-256 keys through OpenSSL. LoadOrCreate ties the parts together:
 * it parses an existing file with FromPem, or else generates a key and returns it only once
 * WriteOwnerOnly has saved its PEM. An empty AcmeKey stands for failure, except in Generate, which
 * throws. Jwk, Thumbprint and Sign turn OpenSSL's numbers into the fixed-width, base64url or raw
 * forms that signed requests need.
 */
#include "core/AcmeKey.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>

namespace {

// A P-256 coordinate, and each half of a signature, is 256 bits, so 32 bytes.
constexpr int kCoordinateBytes = 32;
constexpr qint64 kMaxKeyFileBytes = 64 * 1024;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The data pointer belongs to the BIO; the QByteArray copies the bytes so that they outlive it.
QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

// OpenSSL's own name for P-256 is prime256v1. The key type is tested first, so the group name is
// asked of EC keys only.
bool isP256(EVP_PKEY* key) {
    char group[64] = {};
    size_t length = 0;
    return EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
           EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) ==
               1 &&
           QByteArray(group) == "prime256v1";
}

QByteArray coordinate(EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) return {};
    // Padded on the left to 32 bytes: a number that starts with a zero byte would otherwise come
    // out shorter and change the encoded key.
    QByteArray bytes(kCoordinateBytes, '\0');
    BN_bn2binpad(number, reinterpret_cast<unsigned char*>(bytes.data()), kCoordinateBytes);
    BN_free(number);
    return bytes;
}

} // namespace

// The bytes FB FF give "-_8", where plain Base64 would give "+/8=".
QByteArray Base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

AcmeKey AcmeKey::Generate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("The crypto library could not make a key.");
    AcmeKey made;
    // Copies of an AcmeKey share this one OpenSSL key, which is freed with the last of them.
    made.key_.reset(key, EVP_PKEY_free);
    return made;
}

AcmeKey AcmeKey::FromPem(const QByteArray& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    AcmeKey read;
    if (!bio) return read;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (!key) return read;
    read.key_.reset(key, EVP_PKEY_free);
    // The key is already owned here, so resetting also frees one of the wrong kind.
    if (!isP256(key)) read.key_.reset();
    return read;
}

AcmeKey AcmeKey::LoadOrCreate(const QString& path, QString& error) {
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read the key file %1: %2").arg(path, file.errorString());
            return {};
        }
        const AcmeKey key = FromPem(file.read(kMaxKeyFileBytes));
        if (key.isNull()) error = QStringLiteral("the key file %1 does not hold a P-256 key").arg(path);
        return key;
    }
    // Reached only when there is no file. Generate may throw, and that exception passes through to
    // the caller instead of filling error.
    AcmeKey key = Generate();
    if (!WriteOwnerOnly(path, key.PrivatePem(), error)) return {};
    return key;
}

QByteArray AcmeKey::PrivatePem() const {
    if (!key_) return {};
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the PEM is unencrypted and relies on the file's permissions.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return bioBytes(bio.get());
}

QJsonObject AcmeKey::Jwk() const {
    if (!key_) return {};
    return QJsonObject{
        {QStringLiteral("crv"), QStringLiteral("P-256")},
        {QStringLiteral("kty"), QStringLiteral("EC")},
        {QStringLiteral("x"),
         QString::fromLatin1(Base64Url(coordinate(key_.get(), OSSL_PKEY_PARAM_EC_PUB_X)))},
        {QStringLiteral("y"),
         QString::fromLatin1(Base64Url(coordinate(key_.get(), OSSL_PKEY_PARAM_EC_PUB_Y)))},
    };
}

QByteArray AcmeKey::Thumbprint() const {
    // QJsonDocument writes an object's members sorted by name and without white space, which is
    // the canonical form the thumbprint is taken over.
    const QByteArray canonical = QJsonDocument(Jwk()).toJson(QJsonDocument::Compact);
    // The hash covers exactly the members Jwk returns; adding one there would change every
    // thumbprint. The 32 hash bytes become 43 characters.
    return Base64Url(QCryptographicHash::hash(canonical, QCryptographicHash::Sha256));
}

QByteArray AcmeKey::Sign(const QByteArray& data) const {
    if (!key_) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    // This first EVP_DigestSign has no output buffer and only asks for the largest possible
    // length.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size())) != 1)
        return {};
    QByteArray der(static_cast<qsizetype>(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size())) != 1)
        return {};
    // The second call has set length to the real DER size, which can be smaller than the buffer.
    // Decoding moves the pointer, hence a separate cursor.
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length));
    if (!signature) return {};
    QByteArray raw(2 * kCoordinateBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    // r fills bytes 0 to 31 and s bytes 32 to 63, each padded with leading zeros. Both numbers
    // belong to signature, so it is freed only afterwards.
    BN_bn2binpad(ECDSA_SIG_get0_r(signature), out, kCoordinateBytes);
    BN_bn2binpad(ECDSA_SIG_get0_s(signature), out + kCoordinateBytes, kCoordinateBytes);
    ECDSA_SIG_free(signature);
    return raw;
}

bool WriteOwnerOnly(const QString& path, const QByteArray& bytes, QString& error) {
    QSaveFile file(path);
    // The order matters: permissions are narrowed before the first key byte is written, and
    // commit() then puts the finished file in place. If a step fails, a file already at path keeps
    // its old content.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
