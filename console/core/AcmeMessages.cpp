/*
 * Translates between the authority's JSON and plain structs, and builds the bodies of signed
 * requests. The readers do not throw on bad input: they check the body with readObject, the
 * addresses with isHttpsUrl and the tokens with isBase64Url, and report what is wrong in the
 * struct's fault. A struct with a fault may still be partly filled, so fault has to be looked at
 * first. Texts meant for display go through Shown, which bounds their length. On the way out, a
 * payload builder's bytes are wrapped and signed by SignedRequest.
 */
#include "core/AcmeMessages.h"

#include "core/LogLines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

const QString kErrorPrefix = QStringLiteral("urn:ietf:params:acme:error:");
// These caps bound what a single reply can make the client keep and work through.
constexpr int kMaxAuthorizations = 10;
constexpr int kMaxChallenges = 10;
constexpr int kMaxProfiles = 20;

// Valid JSON that is an array is refused too. The object is filled only on success.
bool readObject(const QByteArray& body, QJsonObject& object, AcmeMessages::Fault& fault) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        fault = QStringLiteral("the reply is not a JSON object");
        return false;
    }
    object = document.object();
    return true;
}

bool isHttpsUrl(const QString& text) {
    // Written as the authority writes it: the scheme in lower case, nothing for QUrl to mend.
    if (!text.startsWith(QLatin1String("https://"))) return false;
    // The prefix alone is not enough: strict parsing refuses malformed text, and an address
    // without a host fails as well.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// A member that must be an https URL; sets `fault` when it is not.
QString urlMember(const QJsonObject& object, const char* name, AcmeMessages::Fault& fault,
                  bool required = true) {
    const QJsonValue value = object.value(QLatin1String(name));
    // Only a missing member is excused; one that is present as null is still a fault.
    if (value.isUndefined() && !required) return {};
    if (!value.isString() || !isHttpsUrl(value.toString())) {
        // The first fault is kept, so with several bad members the message names the one read
        // first.
        if (fault.isEmpty())
            fault = QStringLiteral("its \"%1\" is not an https address").arg(QLatin1String(name));
        return {};
    }
    return value.toString();
}

// Accepts 1 to 256 characters: "ab-9_" passes, "ab=" does not. The test below 0x80 is needed
// because isLetterOrNumber also accepts letters of other scripts. KeyAuthorization relies on this
// when it converts the token to Latin-1.
bool isBase64Url(const QString& token) {
    if (token.isEmpty() || token.size() > 256) return false;
    for (const QChar c : token)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            return false;
    return true;
}

QString statusOf(const QJsonObject& object) {
    return AcmeMessages::Shown(object.value(QLatin1String("status")).toString(), 20);
}

QString problemDetail(const QJsonValue& error) {
    if (!error.isObject()) return {};
    const QJsonObject problem = error.toObject();
    // The readable detail is preferred; the type stands in when there is none.
    QString detail = problem.value(QLatin1String("detail")).toString();
    if (detail.isEmpty()) detail = problem.value(QLatin1String("type")).toString();
    return AcmeMessages::Shown(detail);
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

namespace AcmeMessages {

QString Shown(const QString& text, int limit) {
    // One character more than the limit is taken, which is enough to tell that something was cut
    // without converting a huge text. With limit 20, a plain text of 25 letters is cut to 21, then
    // shown as 20 and an ellipsis.
    QString shown = LogLines::Printable(text.left(limit + 1).toStdString());
    if (shown.size() > limit) shown = shown.left(limit) + QStringLiteral("…");
    return shown;
}

Directory ReadDirectory(const QByteArray& body) {
    Directory directory;
    QJsonObject object;
    if (!readObject(body, object, directory.fault)) {
        directory.fault = QStringLiteral("the directory: ") + directory.fault;
        return directory;
    }
    directory.newNonce = urlMember(object, "newNonce", directory.fault);
    directory.newAccount = urlMember(object, "newAccount", directory.fault);
    directory.newOrder = urlMember(object, "newOrder", directory.fault);
    // A missing meta or profiles member turns into an empty object, so the loop below simply does
    // not run.
    const QJsonObject profiles =
        object.value(QLatin1String("meta")).toObject().value(QLatin1String("profiles")).toObject();
    for (auto it = profiles.begin(); it != profiles.end() && directory.profiles.size() < kMaxProfiles; ++it)
        directory.profiles.append(Shown(it.key(), 40));
    if (!directory.fault.isEmpty()) directory.fault = QStringLiteral("the directory: ") + directory.fault;
    return directory;
}

Authorization ReadAuthorization(const QByteArray& body) {
    Authorization authorization;
    QJsonObject object;
    if (!readObject(body, object, authorization.fault)) return authorization;
    authorization.status = statusOf(object);
    const QJsonObject identifier = object.value(QLatin1String("identifier")).toObject();
    authorization.identifierType = Shown(identifier.value(QLatin1String("type")).toString(), 20);
    authorization.identifierValue = Shown(identifier.value(QLatin1String("value")).toString(), 64);
    const QJsonArray challenges = object.value(QLatin1String("challenges")).toArray();
    for (const QJsonValue& value : challenges) {
        // Counts the challenges kept, not the entries seen, so entries left out below do not use
        // up the cap.
        if (authorization.challenges.size() >= kMaxChallenges) break;
        const QJsonObject entry = value.toObject();
        Challenge challenge;
        challenge.type = Shown(entry.value(QLatin1String("type")).toString(), 40);
        challenge.status = statusOf(entry);
        // Kept apart from the authorization's own fault: one bad challenge must not spoil the
        // others. If none is usable, the list is empty and no fault is set for it.
        Fault fault;
        challenge.url = urlMember(entry, "url", fault);
        challenge.token = entry.value(QLatin1String("token")).toString();
        // Taken before the entry can be skipped, so the reason survives even when its challenge is
        // left out. The first reason found wins.
        if (authorization.problem.isEmpty())
            authorization.problem = problemDetail(entry.value(QLatin1String("error")));
        // A challenge that cannot be answered safely is left out, not followed.
        if (!fault.isEmpty() || !isBase64Url(challenge.token)) continue;
        authorization.challenges.append(challenge);
    }
    if (authorization.status.isEmpty())
        authorization.fault = QStringLiteral("the authorization has no status");
    return authorization;
}

Order ReadOrder(const QByteArray& body) {
    Order order;
    QJsonObject object;
    if (!readObject(body, object, order.fault)) return order;
    order.status = statusOf(object);
    const QJsonArray authorizations = object.value(QLatin1String("authorizations")).toArray();
    // With 11 entries the fault is set, yet the first 10 are still copied.
    if (authorizations.size() > kMaxAuthorizations)
        order.fault = QStringLiteral("the order names too many authorizations");
    for (const QJsonValue& value : authorizations) {
        if (!value.isString() || !isHttpsUrl(value.toString())) {
            order.fault = QStringLiteral("an authorization of the order is not an https address");
            break;
        }
        if (order.authorizations.size() < kMaxAuthorizations) order.authorizations.append(value.toString());
    }
    order.finalize = urlMember(object, "finalize", order.fault);
    // Optional because an order has a certificate address only once the certificate is issued.
    order.certificate = urlMember(object, "certificate", order.fault, false);
    order.problem = problemDetail(object.value(QLatin1String("error")));
    if (order.status.isEmpty() && order.fault.isEmpty())
        order.fault = QStringLiteral("the order has no status");
    return order;
}

// A body that is no JSON object gives an empty Problem without a fault, so the caller needs
// another text to fall back on, such as the HTTP status.
Problem ReadProblem(const QByteArray& body) {
    Problem problem;
    QJsonObject object;
    Fault ignored;
    if (!readObject(body, object, ignored)) return problem;
    QString type = object.value(QLatin1String("type")).toString();
    // The standard prefix followed by badNonce becomes just "badNonce"; a type from elsewhere
    // keeps its full text.
    if (type.startsWith(kErrorPrefix)) type = type.mid(kErrorPrefix.size());
    problem.type = Shown(type, 60);
    problem.detail = Shown(object.value(QLatin1String("detail")).toString());
    return problem;
}

// The key must not be null, since Sign would return nothing and the signature would be empty.
QByteArray SignedRequest(const AcmeKey& key, const QString& url, const QString& nonce, const QString& kid,
                         const QByteArray& payload) {
    QJsonObject header{{QStringLiteral("alg"), QStringLiteral("ES256")},
                       {QStringLiteral("nonce"), nonce},
                       {QStringLiteral("url"), url}};
    // A request names its key in exactly one way: the whole public key while there is no account
    // address yet, the address as kid afterwards.
    if (kid.isEmpty())
        header.insert(QStringLiteral("jwk"), key.Jwk());
    else
        header.insert(QStringLiteral("kid"), kid);
    const QByteArray protectedPart = Base64Url(compact(header));
    const QByteArray payloadPart = Base64Url(payload);
    // The signature covers the two encoded texts joined by a dot. The same texts go into the body
    // unchanged, because encoding the header anew could give other bytes than those signed.
    const QByteArray signature = key.Sign(protectedPart + '.' + payloadPart);
    return compact(QJsonObject{{QStringLiteral("protected"), QString::fromLatin1(protectedPart)},
                               {QStringLiteral("payload"), QString::fromLatin1(payloadPart)},
                               {QStringLiteral("signature"), QString::fromLatin1(Base64Url(signature))}});
}

QByteArray NewOrderPayload(const QStringList& addresses, const QString& profile) {
    QJsonArray identifiers;
    for (const QString& address : addresses)
        identifiers.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("ip")}, {QStringLiteral("value"), address}});
    QJsonObject order{{QStringLiteral("identifiers"), identifiers}};
    // Without a profile the member is left out altogether, and the choice is the authority's.
    if (!profile.isEmpty()) order.insert(QStringLiteral("profile"), profile);
    return compact(order);
}

QByteArray FinalizePayload(const QByteArray& requestDer) {
    // Takes the request's binary DER form, not PEM text.
    return compact(QJsonObject{{QStringLiteral("csr"), QString::fromLatin1(Base64Url(requestDer))}});
}

QByteArray NewAccountPayload() {
    // Agrees to the authority's terms without asking, and gives no contact.
    return compact(QJsonObject{{QStringLiteral("termsOfServiceAgreed"), true}});
}

QByteArray KeyAuthorization(const QString& token, const AcmeKey& key) {
    // The thumbprint ties the token to the account key, so this must be the same key that signs
    // the requests.
    return token.toLatin1() + '.' + key.Thumbprint();
}

} // namespace AcmeMessages
