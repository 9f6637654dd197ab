// The messages of the certificate authority's protocol (ACME): the signed requests this program
// sends and the JSON objects it reads back (directory, order, authorization, problem). Every
// reader takes outside bytes and checks what it uses: a URL must be https, a token base64url,
// every text is made printable before it reaches a log line.
#pragma once

#include "core/AcmeKey.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace AcmeMessages {

// What went wrong with a reply, in words a log line can carry; empty when nothing did.
using Fault = QString;

struct Directory {
    QString newNonce, newAccount, newOrder;
    QStringList profiles; // the names in meta.profiles, when the authority lists any
    Fault fault;
};
Directory ReadDirectory(const QByteArray& body);

struct Challenge {
    QString type, url, token, status;
};
struct Authorization {
    QString status;
    QString identifierType, identifierValue;
    QList<Challenge> challenges;
    QString problem; // the detail of a challenge's error, when the authority gave one
    Fault fault;
};
Authorization ReadAuthorization(const QByteArray& body);

struct Order {
    QString status;
    QStringList authorizations;
    QString finalize, certificate;
    QString problem; // the order's error detail, when it has one
    Fault fault;
};
Order ReadOrder(const QByteArray& body);

// An error reply (RFC 7807): its type without the "urn:ietf:params:acme:error:" prefix
// ("badNonce", "rateLimited") and its detail, printable and shortened.
struct Problem {
    QString type;
    QString detail;
};
Problem ReadProblem(const QByteArray& body);

// Outside text made fit for one log line: printable, at most `limit` characters.
QString Shown(const QString& text, int limit = 200);

// A flattened JWS: the protected header (alg ES256, nonce, url, and kid or, without an account
// URL yet, the jwk), the payload (empty for POST-as-GET) and the signature, each base64url.
QByteArray SignedRequest(const AcmeKey& key, const QString& url, const QString& nonce, const QString& kid,
                         const QByteArray& payload);

// {"identifiers":[{"type":"ip","value":…},…]} with "profile" when one is given.
QByteArray NewOrderPayload(const QStringList& addresses, const QString& profile);
// {"csr": base64url of the request's DER}
QByteArray FinalizePayload(const QByteArray& requestDer);
// {"termsOfServiceAgreed":true}
QByteArray NewAccountPayload();

// The key authorization of a challenge: the token, ".", the account key's thumbprint.
QByteArray KeyAuthorization(const QString& token, const AcmeKey& key);

} // namespace AcmeMessages
