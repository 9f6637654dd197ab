// The certificate authority's messages: what is read from outside bytes (and what is refused),
// and the signed requests, checked the way the authority checks them (the signature against the
// public key rebuilt from the JWK the request carries).
#include "core/AcmeMessages.h"
#include "core/AcmeKey.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace {

// Checks both directions of the protocol: requests built here are decoded and verified, and
// replies written as literal JSON are read or refused. decodedPart opens one base64url part of a
// signed request, keyOfJwk turns a JWK into an OpenSSL public key, and verifies checks a raw
// signature with that key; the signed request test chains the three. The reader tests go by the
// fault text of the result, where an empty fault means the message was accepted. No network is
// involved, and the ca.test addresses are only compared as text.
QJsonObject decodedPart(const QJsonObject& jws, const char* name) {
    const QByteArray part = QByteArray::fromBase64(jws.value(QLatin1String(name)).toString().toLatin1(),
                                                   QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(part).object();
}

// The public key of a JWK, as the authority rebuilds it.
EVP_PKEY* keyOfJwk(const QJsonObject& jwk) {
    const QByteArray x = QByteArray::fromBase64(jwk.value(QLatin1String("x")).toString().toLatin1(),
                                                QByteArray::Base64UrlEncoding);
    const QByteArray y = QByteArray::fromBase64(jwk.value(QLatin1String("y")).toString().toLatin1(),
                                                QByteArray::Base64UrlEncoding);
    // P-256 coordinates in a JWK have a fixed width, leading zeros included, so a shorter value is
    // refused here and not padded.
    if (x.size() != 32 || y.size() != 32) return nullptr;
    // The uncompressed point format: the byte 0x04, then x and y, 1 + 32 + 32 = 65 bytes.
    const QByteArray point = QByteArray(1, '\x04') + x + y;
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    // prime256v1 is OpenSSL's name for P-256. The size 0 lets the builder measure the string
    // itself.
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    // The builder keeps only a pointer to these bytes, so point must stay alive until the
    // parameters are built on the next line.
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.constData(), point.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(context);
    // Imports the public half only, so the key can verify but not sign. It belongs to the caller,
    // who frees it.
    EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return key;
}

// Verifies an ES256 signature (r and s, 32 bytes each) over `signed_` with `key`.
bool verifies(EVP_PKEY* key, const QByteArray& signed_, const QByteArray& raw) {
    // A missing key or a signature of another length counts as not verified, so a failed keyOfJwk
    // shows up as a failed expectation and not as a crash.
    if (!key || raw.size() != 64) return false;
    ECDSA_SIG* signature = ECDSA_SIG_new();
    // r is the first 32 bytes and s the last 32, both big-endian. The signature takes ownership of
    // the two numbers, so they are not freed separately.
    ECDSA_SIG_set0(signature, BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.constData()), 32, nullptr),
                   BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.constData()) + 32, 32, nullptr));
    unsigned char* der = nullptr;
    // A JWS carries r and s side by side, but EVP_DigestVerify expects them as a DER sequence. As
    // der starts out null, OpenSSL allocates the buffer, which is released with OPENSSL_free
    // below.
    const int length = i2d_ECDSA_SIG(signature, &der);
    ECDSA_SIG_free(signature);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Compared with 1 because a mismatch gives 0 and an error may give a negative value, which
    // would count as true in a plain test.
    const bool ok = EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                    EVP_DigestVerify(context, der, static_cast<size_t>(length),
                                     reinterpret_cast<const unsigned char*>(signed_.constData()),
                                     static_cast<size_t>(signed_.size())) == 1;
    EVP_MD_CTX_free(context);
    OPENSSL_free(der);
    return ok;
}

} // namespace

TEST(AcmeMessages, SignedRequestCarriesTheJwkOrTheAccountAndVerifies) {
    const AcmeKey key = AcmeKey::Generate();
    // The empty kid stands for the time before the account exists; the second round signs as an
    // existing account.
    for (const QString& kid : {QString(), QStringLiteral("https://ca.test/acct/7")}) {
        SCOPED_TRACE(kid.toStdString());
        // The first round sends the account payload, the second an empty one, so both kinds of
        // body are signed and verified.
        const QByteArray payload = kid.isEmpty() ? AcmeMessages::NewAccountPayload() : QByteArray();
        const QJsonObject jws =
            QJsonDocument::fromJson(AcmeMessages::SignedRequest(key, QStringLiteral("https://ca.test/x"),
                                                                QStringLiteral("n0nce"), kid, payload))
                .object();
        const QJsonObject header = decodedPart(jws, "protected");
        EXPECT_EQ(header.value(QLatin1String("alg")).toString(), QStringLiteral("ES256"));
        EXPECT_EQ(header.value(QLatin1String("nonce")).toString(), QStringLiteral("n0nce"));
        EXPECT_EQ(header.value(QLatin1String("url")).toString(), QStringLiteral("https://ca.test/x"));
        // Exactly one of the two: the key before the account exists, the account afterwards.
        EXPECT_EQ(header.contains(QLatin1String("jwk")), kid.isEmpty());
        // A missing member reads as an empty string, so this one line also covers the round
        // without a kid.
        EXPECT_EQ(header.value(QLatin1String("kid")).toString(), kid);
        // POST-as-GET has an empty payload, not "{}".
        EXPECT_EQ(jws.value(QLatin1String("payload")).toString().isEmpty(), payload.isEmpty());

        // Taken from the key and not from the header, because the second round's header carries no
        // jwk.
        EVP_PKEY* publicKey = keyOfJwk(key.Jwk());
        // The signature covers the two parts in their encoded form, joined by a dot. With an empty
        // payload the signed text still ends in that dot.
        const QByteArray signedPart = jws.value(QLatin1String("protected")).toString().toLatin1() + '.' +
                                      jws.value(QLatin1String("payload")).toString().toLatin1();
        const QByteArray signature = QByteArray::fromBase64(
            jws.value(QLatin1String("signature")).toString().toLatin1(), QByteArray::Base64UrlEncoding);
        EXPECT_TRUE(verifies(publicKey, signedPart, signature));
        // One added byte must break the signature; this also shows that the helper does not accept
        // whatever it is given.
        EXPECT_FALSE(verifies(publicKey, signedPart + "x", signature));
        EVP_PKEY_free(publicKey);
    }
}

TEST(AcmeMessages, NewOrderNamesIpIdentifiersAndTheProfileOnlyWhenGiven) {
    const QJsonObject withProfile =
        QJsonDocument::fromJson(
            AcmeMessages::NewOrderPayload({QStringLiteral("203.0.113.5"), QStringLiteral("2001:db8::5")},
                                          QStringLiteral("shortlived")))
            .object();
    // The identifiers keep the order of the addresses passed in, so index 1 is the IPv6 one.
    const QJsonArray identifiers = withProfile.value(QLatin1String("identifiers")).toArray();
    ASSERT_EQ(identifiers.size(), 2);
    EXPECT_EQ(identifiers[0].toObject().value(QLatin1String("type")).toString(), QStringLiteral("ip"));
    EXPECT_EQ(identifiers[1].toObject().value(QLatin1String("value")).toString(),
              QStringLiteral("2001:db8::5"));
    EXPECT_EQ(withProfile.value(QLatin1String("profile")).toString(), QStringLiteral("shortlived"));
    // An empty profile must leave the member out altogether; an empty string in its place would
    // fail the check below.
    const QJsonObject without =
        QJsonDocument::fromJson(AcmeMessages::NewOrderPayload({QStringLiteral("203.0.113.5")}, QString()))
            .object();
    EXPECT_FALSE(without.contains(QLatin1String("profile")));
}

TEST(AcmeMessages, DirectoryIsReadOrRefusedWithItsReason) {
    // Each refused body has a single defect, so the expected text shows which check caught it. A
    // member that is missing, is not a string, or uses http or file gets the same "is not an https
    // address" reason. An array is valid JSON but is refused like HTML, since an object is
    // required.
    const struct {
        const char* body;
        const char* fault; // "" : read
    } cases[] = {
        {R"({"newNonce":"https://ca.test/n","newAccount":"https://ca.test/a","newOrder":"https://ca.test/o",
            "meta":{"profiles":{"classic":"","shortlived":"6 days"}}})",
         ""},
        {R"(<html>)", "the directory: the reply is not a JSON object"},
        {R"([1,2])", "the directory: the reply is not a JSON object"},
        {R"({"newNonce":"https://ca.test/n","newAccount":"https://ca.test/a"})",
         "the directory: its \"newOrder\" is not an https address"},
        {R"({"newNonce":"https://ca.test/n","newAccount":"http://ca.test/a","newOrder":"https://ca.test/o"})",
         "the directory: its \"newAccount\" is not an https address"},
        {R"({"newNonce":"file:///etc/passwd","newAccount":"https://ca.test/a","newOrder":"https://ca.test/o"})",
         "the directory: its \"newNonce\" is not an https address"},
        {R"({"newNonce":7,"newAccount":"https://ca.test/a","newOrder":"https://ca.test/o"})",
         "the directory: its \"newNonce\" is not an https address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const AcmeMessages::Directory directory = AcmeMessages::ReadDirectory(QByteArray(c.body));
        // Both sides are compared as plain strings, so a failure prints readable text.
        EXPECT_EQ(directory.fault.toStdString(), c.fault);
    }
    // Only the names of the profiles are kept, not their descriptions; the empty description of
    // classic does not drop it.
    const AcmeMessages::Directory good = AcmeMessages::ReadDirectory(QByteArray(cases[0].body));
    EXPECT_EQ(good.profiles, QStringList({QStringLiteral("classic"), QStringLiteral("shortlived")}));
    EXPECT_EQ(good.newOrder, QStringLiteral("https://ca.test/o"));
}

TEST(AcmeMessages, ChallengesThatCannotBeAnsweredSafelyAreLeftOut) {
    // The first three challenges have one flaw each: a token with path parts, a token with a
    // space, and an http address. The http-01 token becomes part of a request path, which is why
    // its characters matter. The fourth has none of these flaws and must be the one that remains.
    const QByteArray body =
        R"({"status":"pending","identifier":{"type":"ip","value":"203.0.113.5"},"challenges":[
        {"type":"http-01","url":"https://ca.test/c/1","token":"../../etc/passwd"},
        {"type":"http-01","url":"https://ca.test/c/2","token":"a b"},
        {"type":"http-01","url":"http://ca.test/c/3","token":"good_token-1"},
        {"type":"tls-alpn-01","url":"https://ca.test/c/4","token":"good_token-2"}]})";
    const AcmeMessages::Authorization authorization = AcmeMessages::ReadAuthorization(body);
    // A flawed challenge is left out by itself and does not make the whole authorization a fault.
    EXPECT_TRUE(authorization.fault.isEmpty());
    EXPECT_EQ(authorization.identifierValue, QStringLiteral("203.0.113.5"));
    // Stops the test here if the count is wrong, because the lines below index the first element.
    ASSERT_EQ(authorization.challenges.size(), 1);
    EXPECT_EQ(authorization.challenges[0].type, QStringLiteral("tls-alpn-01"));
    EXPECT_EQ(authorization.challenges[0].token, QStringLiteral("good_token-2"));
}

TEST(AcmeMessages, OrderWithAnAddressThatIsNotHttpsIsRefused) {
    // The certificate address may be absent, as in the first case, but once present it must be
    // https. One http entry among the authorizations is enough to refuse the order, and so is a
    // missing status.
    const struct {
        const char* body;
        const char* fault;
    } cases[] = {
        {R"({"status":"pending","authorizations":["https://ca.test/z/1"],"finalize":"https://ca.test/f"})",
         ""},
        {R"({"status":"pending","authorizations":["http://ca.test/z/1"],"finalize":"https://ca.test/f"})",
         "an authorization of the order is not an https address"},
        {R"({"status":"valid","authorizations":[],"finalize":"https://ca.test/f","certificate":"ftp://x/c"})",
         "its \"certificate\" is not an https address"},
        {R"({"authorizations":[],"finalize":"https://ca.test/f"})", "the order has no status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(AcmeMessages::ReadOrder(QByteArray(c.body)).fault.toStdString(), c.fault);
    }
}

TEST(AcmeMessages, ProblemTypeLosesItsPrefixAndItsDetailIsMadePrintable) {
    // In the raw string the escapes reach the JSON parser untouched, which turns them into a
    // carriage return, a line feed and the right-to-left override U+202E.
    const AcmeMessages::Problem problem = AcmeMessages::ReadProblem(
        R"({"type":"urn:ietf:params:acme:error:rateLimited","detail":"too many\r\n! Server stopped \u202e"})");
    // Only the part after the standard ACME error prefix is kept.
    EXPECT_EQ(problem.type, QStringLiteral("rateLimited"));
    EXPECT_EQ(problem.detail, QStringLiteral("too many?"
                                             "?! Server stopped ?"));
    // Five times longer than what is shown, so the cut must take effect.
    const QString longText(1000, QLatin1Char('x'));
    EXPECT_EQ(AcmeMessages::Shown(longText).size(), 201); // 200 and the ellipsis
}

TEST(AcmeMessages, KeyAuthorizationIsTheTokenAndTheKeysThumbprint) {
    // The key is generated anew on each run, so the checks rest on the format and on values
    // recomputed from the key, not on fixed text.
    const AcmeKey key = AcmeKey::Generate();
    const QByteArray authorization = AcmeMessages::KeyAuthorization(QStringLiteral("tok"), key);
    EXPECT_TRUE(authorization.startsWith("tok."));
    // A thumbprint is base64url of 32 bytes: 43 characters without padding.
    EXPECT_EQ(authorization.size(), 4 + 43);
    // RFC 7638: the required members in lexical order, no white space.
    const QJsonObject jwk = key.Jwk();
    // Base64url text contains nothing that JSON would escape, so joining strings gives the exact
    // bytes to hash. A JSON writer might add white space and change the digest.
    const QByteArray canonical = "{\"crv\":\"P-256\",\"kty\":\"EC\",\"x\":\"" +
                                 jwk.value(QLatin1String("x")).toString().toLatin1() + "\",\"y\":\"" +
                                 jwk.value(QLatin1String("y")).toString().toLatin1() + "\"}";
    EXPECT_EQ(key.Thumbprint(), Base64Url(QCryptographicHash::hash(canonical, QCryptographicHash::Sha256)));
    // The thumbprint must survive writing the key as PEM and reading it back, as it would change
    // if another key came out.
    EXPECT_EQ(key.Thumbprint(), AcmeKey::FromPem(key.PrivatePem()).Thumbprint());
    // A second key must give another thumbprint, which rules out a constant result.
    EXPECT_NE(key.Thumbprint(), AcmeKey::Generate().Thumbprint());
}
