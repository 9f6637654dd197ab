/*
 * Puts the answer to a challenge in place and then has the router let the authority through to it.
 * For tls-alpn-01 it makes a certificate and gives it to the TLS side's hook; for http-01 it opens
 * its own listener and stores the key authorization there. Either way the answer is set before the
 * port is opened, so that it is ready for the first connection. The outcome goes to a callback,
 * where an empty text means success, and withdrawing undoes both kinds at once.
 */
#include "core/AcmeChallengeAnswers.h"

namespace {

const QString kHttpType = QStringLiteral("http-01");
const QString kTlsAlpnType = QStringLiteral("tls-alpn-01");
constexpr int kHttpExternalPort = 80;
constexpr int kTlsExternalPort = 443;

} // namespace

AcmeChallengeAnswers::AcmeChallengeAnswers(ValidationMapping& mapping, QObject* parent)
    : QObject(parent), mapping_(mapping) {
    connect(&http_, &HttpChallengeResponder::asked, this, &AcmeChallengeAnswers::asked);
}

// The order is the order of preference, since AcmeClient tries the types from first to last.
// tls-alpn-01 is offered only when the hook can both name its port and show a certificate.
QStringList AcmeChallengeAnswers::Types() const {
    QStringList types;
    if (tlsAlpn_.show && tlsAlpn_.localPort) types.append(kTlsAlpnType);
    types.append(kHttpType);
    return types;
}

// A failure found here calls done before Prepare returns, so the caller must be ready for that;
// otherwise done goes to the mapping, which reports later steps.
void AcmeChallengeAnswers::Prepare(const QString& type, const QString& address, const QString& token,
                                   const QByteArray& keyAuthorization,
                                   std::function<void(const QString& failure)> done) {
    if (forwardingAllowed_ && !forwardingAllowed_())
        return done(QStringLiteral("port forwarding is switched off, so the router cannot forward port %1")
                        .arg(type == kTlsAlpnType ? kTlsExternalPort : kHttpExternalPort));
    // The router translates no IPv6 ports: the authority's connection to port 443 or 80 of an IPv6
    // address must find the answer on that very port of this computer, let in by a pinhole.
    const bool ipv6 = QHostAddress(address).protocol() == QAbstractSocket::IPv6Protocol;
    if (type == kTlsAlpnType) {
        const int port = tlsAlpn_.localPort ? tlsAlpn_.localPort() : 0;
        if (port <= 0) return done(QStringLiteral("the TLS port is not listening"));
        if (ipv6 && port != kTlsExternalPort)
            return done(QStringLiteral("the TLS port is %1, not %2, and IPv6 has no port translation")
                            .arg(port)
                            .arg(kTlsExternalPort));
        const AcmeCertificates::AlpnAnswer answer =
            AcmeCertificates::AlpnChallengeCertificate(address, keyAuthorization);
        if (answer.certificatePem.isEmpty())
            return done(QStringLiteral("the challenge certificate could not be made"));
        tlsAlpn_.show(address, answer);
        if (ipv6)
            mapping_.OpenPinhole(port, std::move(done));
        else
            mapping_.Open(port, kTlsExternalPort, std::move(done));
        return;
    }
    if (type != kHttpType) return done(QStringLiteral("this program cannot answer %1").arg(type));
    QString why;
    // A listener left by an earlier IPv4 challenge sits on a port the system chose; it is closed
    // so that Listen can take port 80.
    if (ipv6 && http_.listening() && http_.port() != kHttpExternalPort) http_.Close();
    // Port 0 lets the system pick a free port for IPv4, so the mapping below asks http_ for the
    // real number only after listening has begun.
    if (!http_.Listen(QHostAddress::Any, ipv6 ? kHttpExternalPort : 0, why))
        return done(QStringLiteral("cannot listen for the authority's request%1: %2")
                        .arg(ipv6 ? QStringLiteral(" on port %1").arg(kHttpExternalPort) : QString(), why));
    http_.SetAnswer(token, keyAuthorization);
    if (ipv6)
        mapping_.OpenPinhole(kHttpExternalPort, std::move(done));
    else
        mapping_.Open(http_.port(), kHttpExternalPort, std::move(done));
}

// AcmeClient calls this at the end of each round, even one that never prepared an answer, so the
// steps here must cope with having nothing to undo.
void AcmeChallengeAnswers::Withdraw() {
    http_.ClearAnswers();
    http_.Close();
    if (tlsAlpn_.clear) tlsAlpn_.clear();
    mapping_.CloseAll();
}
