// The certificate store in a settings folder of its own: the self-signed certificate made once
// and kept, the user's own files and what is wrong with them, the automatic one, and which is
// in force.
#include "core/CertificateStore.h"
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/x509v3.h>

#include <sys/stat.h>

namespace {

// Gives the permission bits of a file, so that the tests can compare a key file with 0600 after
// the store has written it.
unsigned Mode(const QString& path) {
    // Zeroed first because the result of stat is not checked: for a missing file the mode reads 0,
    // and a comparison with 0600 fails.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type bits, which st_mode carries as well.
    return st.st_mode & 0777;
}

// The subject alternative names of a credential's certificate, as "IP:1.2.3.4" / "DNS:name".
QStringList AlternativeNames(const TlsCredential& c) {
    QStringList out;
    // OpenSSL decodes the extension into a new structure that the caller owns, or gives null when
    // the certificate has none.
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(c.Certificate(), NID_subject_alt_name, nullptr, nullptr));
    // The null check turns a missing extension into an empty list.
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
        if (n->type == GEN_DNS)
            out << QStringLiteral("DNS:") + QString::fromLatin1(reinterpret_cast<const char*>(
                                                ASN1_STRING_get0_data(n->d.dNSName)));
        // An address is stored as raw bytes, 4 for IPv4 and 16 for IPv6. The IPv6 bytes are not
        // spelled out, so a test can only see that such an entry is there.
        if (n->type == GEN_IPADD) {
            const int len = ASN1_STRING_length(n->d.iPAddress);
            const unsigned char* p = ASN1_STRING_get0_data(n->d.iPAddress);
            out << QStringLiteral("IP:") +
                       (len == 4 ? QStringLiteral("%1.%2.%3.%4").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3])
                                 : QStringLiteral("v6"));
        }
    }
    // Accepts null, so the case without the extension needs no branch of its own.
    GENERAL_NAMES_free(names);
    return out;
}

// GoogleTest builds a new fixture for every test, so each one starts with an empty folder. The
// store has to be declared after dir, because its path is taken from dir while the members are
// being constructed.
struct StoreTest : ::testing::Test {
    QTemporaryDir dir;
    CertificateStore store{dir.path() + QStringLiteral("/Brindle")};
    // Files made here lie beside the store's own folder, not inside it.
    QString File(const char* name) { return dir.path() + QLatin1Char('/') + QLatin1String(name); }
};

} // namespace

TEST_F(StoreTest, TheSelfSignedCertificateIsMadeOnceKeptAndItsKeyIsOwnerOnly) {
    QString error;
    // Four names go in and three come out below: the last is not a valid host name and is left out
    // without making the call fail.
    auto first = store.SelfSigned({"192.0.2.7", "2001:db8::7", "brindle-host", "not a name!"}, &error);
    ASSERT_TRUE(first) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(Mode(store.SelfSignedKeyFile()), 0600u);
    EXPECT_TRUE(first->SelfIssued());
    EXPECT_EQ(EVP_PKEY_get_base_id(first->Key()), EVP_PKEY_EC);
    EXPECT_EQ(AlternativeNames(*first), QStringList({"IP:192.0.2.7", "IP:v6", "DNS:brindle-host"}));
    // 32 bytes make 64 hex digits with 31 colons between them, 95 characters in all.
    EXPECT_EQ(first->Fingerprint().size(), 32u * 3 - 1) << "SHA-256 as colon-separated pairs";

    // The next start (other addresses by then) keeps the same certificate.
    auto again =
        CertificateStore(dir.path() + QStringLiteral("/Brindle")).SelfSigned({"198.51.100.1"}, &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Fingerprint(), first->Fingerprint());
}

TEST_F(StoreTest, ABrokenOrMissingKeptCertificateIsMadeAgain) {
    QString error;
    auto first = store.SelfSigned({"192.0.2.7"}, &error);
    ASSERT_TRUE(first);
    // Only the key is spoiled; the certificate file stays as it was. A pair with one unreadable
    // half has to count as broken.
    ASSERT_TRUE(WriteTextFile(store.SelfSignedKeyFile().toStdString(), "garbage"));
    auto second = store.SelfSigned({"192.0.2.7"}, &error);
    ASSERT_TRUE(second);
    EXPECT_NE(second->Fingerprint(), first->Fingerprint());
    // The owner-only mode has to hold for the replacement too, not just for the first key.
    EXPECT_EQ(Mode(store.SelfSignedKeyFile()), 0600u);
}

TEST_F(StoreTest, TheUsersOwnFilesAreCheckedAndEveryFaultIsNamed) {
    const TestCertificate good = SignedByTestAuthority({"127.0.0.1"});
    // Same address but a key of its own, so pairing other.key with good.pem is wrong only in that
    // the two do not match.
    const TestCertificate other = SignedByTestAuthority({"127.0.0.1"});
    ASSERT_TRUE(WriteTextFile(File("good.pem").toStdString(), good.certificatePem));
    ASSERT_TRUE(WriteTextFile(File("good.key").toStdString(), good.keyPem));
    ASSERT_TRUE(WriteTextFile(File("both.pem").toStdString(), good.certificatePem + good.keyPem));
    ASSERT_TRUE(WriteTextFile(File("other.key").toStdString(), other.keyPem));
    ASSERT_TRUE(WriteTextFile(File("text.pem").toStdString(), "hello"));
    // 10 MiB against a limit of 256 KiB, so the size is what gets reported, not the missing
    // certificate.
    ASSERT_TRUE(WriteTextFile(File("huge.pem").toStdString(), std::string(10 << 20, 'A')));
    struct Case {
        const char* certificate;
        const char* key;
        const char* problemPart; // nullptr: usable
    } const cases[] = {
        {"good.pem", "good.key", nullptr},
        {"both.pem", "", nullptr},
        {"good.pem", "other.key", "does not belong to the certificate"},
        {"text.pem", "good.key", "no certificate"},
        {"good.pem", "text.pem", "no private key"},
        {"huge.pem", "good.key", "larger than 256 KiB"},
        {"missing.pem", "good.key", "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate + std::string(" + ") + c.key);
        QString problem;
        // An empty key name in the table becomes an empty path, which asks ReadOwn to look for the
        // key in the certificate file; both.pem holds the two together.
        auto credential =
            CertificateStore::ReadOwn(File(c.certificate), *c.key ? File(c.key) : QString(), &problem);
        if (!c.problemPart) {
            ASSERT_TRUE(credential) << problem.toStdString();
            // The test authority signed it, so issuer and subject differ, unlike the store's
            // self-signed one.
            EXPECT_FALSE(credential->SelfIssued());
        } else {
            EXPECT_FALSE(credential);
            EXPECT_TRUE(problem.contains(QLatin1String(c.problemPart))) << problem.toStdString();
        }
    }
}

TEST_F(StoreTest, OwnBeatsAutomaticWhichBeatsSelfSignedAndAnUnusableOwnIsReported) {
    const TestCertificate own = SignedByTestAuthority({"127.0.0.1"});
    const TestCertificate automatic = SignedByTestAuthority({"192.0.2.7"});
    ASSERT_TRUE(WriteTextFile(File("own.pem").toStdString(), own.certificatePem + own.keyPem));

    // With no own file named and no automatic pair installed, only the self-signed one is left.
    // That is the normal first state, so no problem is reported.
    auto chosen = store.Choose(QString(), QString(), QStringList{"192.0.2.7"});
    EXPECT_EQ(chosen.kind, CertificateStore::Kind::SelfSigned);
    EXPECT_TRUE(chosen.problem.isEmpty());

    QString error;
    ASSERT_TRUE(store.InstallAutomatic(automatic.certificatePem, automatic.keyPem, &error))
        << error.toStdString();
    EXPECT_EQ(Mode(store.AutomaticKeyFile()), 0600u);
    // The key belongs to the other certificate. The choice below is still Automatic, so the
    // refused call has not cost the store the pair installed before it.
    EXPECT_FALSE(store.InstallAutomatic(automatic.certificatePem, own.keyPem, &error))
        << "a mismatched pair is refused";
    chosen = store.Choose(QString(), QString(), QStringList());
    EXPECT_EQ(chosen.kind, CertificateStore::Kind::Automatic);

    chosen = store.Choose(File("own.pem"), QString(), QStringList());
    EXPECT_EQ(chosen.kind, CertificateStore::Kind::Own);

    // An own certificate that cannot be read falls back to the next in rank, here the automatic
    // one, and the reason travels in problem beside the usable choice.
    chosen = store.Choose(File("gone.pem"), QString(), QStringList());
    EXPECT_EQ(chosen.kind, CertificateStore::Kind::Automatic);
    EXPECT_TRUE(chosen.problem.startsWith(QLatin1String("your certificate cannot be used")))
        << chosen.problem.toStdString();
}
