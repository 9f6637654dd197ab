// The certificate authority's replies: any bytes as a directory, an order, an authorization, a
// problem document and a certificate chain, read as the certificate client reads them.
//
// Checked: nothing crashes; every address taken from a reply is https; every challenge token kept
// is base64url (it becomes part of a path); no text taken for a log line holds a control character.
#include "core/AcmeCertificates.h"
#include "core/AcmeMessages.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "acme reply: %s\n", what);
    std::abort();
}

void CheckUrl(const QString& url) {
    if (!url.isEmpty() && !url.startsWith(QLatin1String("https://"))) Fail("an address that is not https");
}

void CheckShown(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) Fail("a control character in a logged text");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const AcmeMessages::Directory directory = AcmeMessages::ReadDirectory(body);
    if (directory.fault.isEmpty())
        for (const QString& url : {directory.newNonce, directory.newAccount, directory.newOrder})
            if (url.isEmpty()) Fail("a directory read without one of its addresses");
    for (const QString& url : {directory.newNonce, directory.newAccount, directory.newOrder})
        CheckUrl(url);
    for (const QString& profile : directory.profiles)
        CheckShown(profile);

    const AcmeMessages::Order order = AcmeMessages::ReadOrder(body);
    for (const QString& url : order.authorizations)
        CheckUrl(url);
    CheckUrl(order.finalize);
    CheckUrl(order.certificate);
    CheckShown(order.status);
    CheckShown(order.problem);

    const AcmeMessages::Authorization authorization = AcmeMessages::ReadAuthorization(body);
    CheckShown(authorization.identifierValue);
    CheckShown(authorization.problem);
    for (const AcmeMessages::Challenge& challenge : authorization.challenges) {
        CheckUrl(challenge.url);
        CheckShown(challenge.type);
        for (const QChar c : challenge.token)
            if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('-') &&
                c != QLatin1Char('_'))
                Fail("a token that is not base64url");
    }

    const AcmeMessages::Problem problem = AcmeMessages::ReadProblem(body);
    CheckShown(problem.type);
    CheckShown(problem.detail);

    const AcmeCertificates::Facts facts = AcmeCertificates::Read(body);
    if (facts.valid) CheckShown(AcmeMessages::Shown(facts.issuer));
    return 0;
}
