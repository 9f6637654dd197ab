// The keys and certificates of the automatic certificate: the account key kept owner-only and
// reused, the request sent to finalize, the tls-alpn-01 answer as RFC 8737 describes it.
#include "core/AcmeCertificates.h"
#include "core/AcmeKey.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

namespace {

// Checks key files, certificate requests and challenge certificates, largely by parsing the
// produced DER or PEM again with OpenSSL instead of relying on the tested classes to read their
// own output. ipNamesOf turns the subject alternative names of a parsed request back into address
// strings, which the request test compares, in order, with the addresses it asked for. The key
// file tests work on real files in a temporary folder, and the last test feeds the readers bytes
// that hold no certificate. The tests share no state; each makes the keys, files and certificates
// it needs.
QStringList ipNamesOf(STACK_OF(X509_EXTENSION) * extensions) {
    QStringList names;
    for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
        X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
        if (OBJ_obj2nid(X509_EXTENSION_get_object(extension)) != NID_subject_alt_name) continue;
        // The decoded list is a new object that belongs to this function, unlike the extension it
        // came from, so it is freed after the inner loop.
        auto* general = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(extension));
        for (int j = 0; j < sk_GENERAL_NAME_num(general); ++j) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, j);
            if (name->type != GEN_IPADD) continue;
            // The address is stored as bare octets in network order, not as text, so its length is
            // what tells IPv4 (4) from IPv6 (16).
            const QByteArray raw(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.iPAddress)),
                                 ASN1_STRING_length(name->d.iPAddress));
            QHostAddress address;
            if (raw.size() == 4) address.setAddress(qFromBigEndian<quint32>(raw.constData()));
            // The 16 octets are taken as they stand. With a length other than 4 or 16 the address
            // stays null and adds an empty name, which makes the caller's comparison fail.
            if (raw.size() == 16) address.setAddress(reinterpret_cast<const quint8*>(raw.constData()));
            names.append(address.toString());
        }
        GENERAL_NAMES_free(general);
    }
    return names;
}

} // namespace

TEST(AcmeKey, AccountKeyIsKeptOwnerOnlyAndReused) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("AcmeAccount.key"));
    QString error;
    // The folder is new and empty, so this first call has to create the key.
    const AcmeKey made = AcmeKey::LoadOrCreate(path, error);
    ASSERT_FALSE(made.isNull()) << error.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const AcmeKey again = AcmeKey::LoadOrCreate(path, error);
    // The thumbprint is derived from the public key, so equal thumbprints show that the second
    // call loaded the stored key and did not make another.
    EXPECT_EQ(again.Thumbprint(), made.Thumbprint());
}

TEST(AcmeKey, KeyFileThatIsNotAP256KeyIsLeftAsItIs) {
    QTemporaryDir folder;
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"garbage", QByteArrayLiteral("not a key at all")},
        {"empty", QByteArray()},
        {"another curve",
         [] {
             // A well-formed PEM private key, so parsing alone would accept it and only a look at
             // the curve can refuse it.
             EVP_PKEY* key = EVP_EC_gen("P-384");
             BIO* bio = BIO_new(BIO_s_mem());
             PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
             char* data = nullptr;
             const long size = BIO_get_mem_data(bio, &data);
             // The data pointer leads into the BIO's own buffer, so the bytes are copied before
             // the BIO is freed.
             QByteArray pem(data, size);
             BIO_free(bio);
             EVP_PKEY_free(key);
             return pem;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        QString error;
        // An empty file that exists is refused like the others; it does not count as missing and
        // is not filled with a new key.
        EXPECT_TRUE(AcmeKey::LoadOrCreate(path, error).isNull());
        EXPECT_TRUE(error.contains(QStringLiteral("does not hold a P-256 key"))) << error.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.content); // a key that may be someone's is never overwritten
    }
}

TEST(AcmeCertificates, RequestNamesEveryAddressAndIsSignedByTheKey) {
    const AcmeKey key = AcmeKey::Generate();
    const QByteArray der =
        AcmeCertificates::RequestDer(key, {QStringLiteral("203.0.113.5"), QStringLiteral("2001:db8::5")});
    ASSERT_FALSE(der.isEmpty());
    // d2i moves the pointer it is given past what it parsed, so it gets a separate cursor.
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    X509_REQ* request = d2i_X509_REQ(nullptr, &cursor, der.size());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(X509_REQ_verify(request, key.raw()), 1);
    // Returns a new stack owned by the caller, so it is freed together with its elements, apart
    // from the request.
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(request);
    EXPECT_EQ(ipNamesOf(extensions),
              QStringList({QStringLiteral("203.0.113.5"), QStringLiteral("2001:db8::5")}));
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    X509_REQ_free(request);

    // A host name, an IPv4 address with three parts and an empty string must each give an empty
    // request, which is how RequestDer signals a refusal.
    for (const QString& bad : {QStringLiteral("example.org"), QStringLiteral("203.0.113"), QString()}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_TRUE(AcmeCertificates::RequestDer(key, {bad}).isEmpty());
    }
}

TEST(AcmeCertificates, AlpnAnswerCarriesTheCriticalAcmeIdentifierWithTheDigest) {
    const QByteArray keyAuthorization = QByteArrayLiteral("token.thumbprint");
    const AcmeCertificates::AlpnAnswer answer =
        AcmeCertificates::AlpnChallengeCertificate(QStringLiteral("203.0.113.5"), keyAuthorization);
    ASSERT_TRUE(AcmeCertificates::KeyMatches(answer.certificatePem, answer.keyPem));
    const AcmeCertificates::Facts facts = AcmeCertificates::Read(answer.certificatePem);
    EXPECT_EQ(facts.ipAddresses, QStringList{QStringLiteral("203.0.113.5")});

    BIO* bio =
        BIO_new_mem_buf(answer.certificatePem.constData(), static_cast<int>(answer.certificatePem.size()));
    // The parsed certificate does not depend on the BIO, which can therefore be freed before the
    // assertion that may leave the test.
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(certificate, nullptr);
    // The flag 1 accepts the dotted number only, so the lookup does not depend on a name
    // registered in OpenSSL.
    ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.5.5.7.1.31", 1);
    // The search begins after the given index, so -1 includes the first extension; a negative
    // result means it is absent.
    const int at = X509_get_ext_by_OBJ(certificate, oid, -1);
    ASN1_OBJECT_free(oid);
    ASSERT_GE(at, 0);
    X509_EXTENSION* extension = X509_get_ext(certificate, at);
    EXPECT_EQ(X509_EXTENSION_get_critical(extension), 1);
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
    const QByteArray inner(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                           ASN1_STRING_length(value));
    // The extension value is itself DER: tag 0x04 (octet string), length 0x20 (32), then the 32
    // bytes of the SHA-256 digest, 34 bytes together.
    EXPECT_EQ(inner, QByteArray("\x04\x20", 2) +
                         QCryptographicHash::hash(keyAuthorization, QCryptographicHash::Sha256));
    X509_free(certificate);
}

TEST(AcmeCertificates, WhatIsNotACertificateReadsAsInvalid) {
    // Three ways to fail: no bytes, PEM markers around three zero bytes, and a large text without
    // PEM markers.
    for (const QByteArray& text : {QByteArray(),
                                   QByteArrayLiteral("-----BEGIN CERTIFICATE-----\nAAAA\n"
                                                     "-----END CERTIFICATE-----\n"),
                                   QByteArray(300000, 'x')}) {
        EXPECT_FALSE(AcmeCertificates::Read(text).valid);
        // The key is a good one, so the false result comes from the certificate side.
        EXPECT_FALSE(AcmeCertificates::KeyMatches(text, AcmeKey::Generate().PrivatePem()));
    }
}
