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

QStringList AcmeChallengeAnswers::Types() const {
    QStringList types;
    if (tlsAlpn_.show && tlsAlpn_.localPort) types.append(kTlsAlpnType);
    types.append(kHttpType);
    return types;
}

void AcmeChallengeAnswers::Prepare(const QString& type, const QString& address, const QString& token,
                                   const QByteArray& keyAuthorization,
                                   std::function<void(const QString& failure)> done) {
    const bool alreadyForwarded = type == kTlsAlpnType && tlsAlpn_.forwarded && tlsAlpn_.forwarded();
    if (!alreadyForwarded && forwardingAllowed_ && !forwardingAllowed_())
        return done(QStringLiteral("port forwarding is switched off, so the router cannot forward port %1")
                        .arg(type == kTlsAlpnType ? kTlsExternalPort : kHttpExternalPort));
    if (type == kTlsAlpnType) {
        const int port = tlsAlpn_.localPort ? tlsAlpn_.localPort() : 0;
        if (port <= 0) return done(QStringLiteral("the TLS port is not listening"));
        const AcmeCertificates::AlpnAnswer answer =
            AcmeCertificates::AlpnChallengeCertificate(address, keyAuthorization);
        if (answer.certificatePem.isEmpty())
            return done(QStringLiteral("the challenge certificate could not be made"));
        tlsAlpn_.show(address, answer);
        if (tlsAlpn_.forwarded && tlsAlpn_.forwarded()) {
            // The web page's forwarding of 443 serves the validation too.
            QMetaObject::invokeMethod(
                this, [done = std::move(done)] { done(QString()); }, Qt::QueuedConnection);
            return;
        }
        mapping_.Open(port, kTlsExternalPort, std::move(done));
        return;
    }
    if (type != kHttpType) return done(QStringLiteral("this program cannot answer %1").arg(type));
    QString why;
    if (!http_.Listen(QHostAddress::Any, 0, why))
        return done(QStringLiteral("cannot listen for the authority's request: %1").arg(why));
    http_.SetAnswer(token, keyAuthorization);
    mapping_.Open(http_.port(), kHttpExternalPort, std::move(done));
}

void AcmeChallengeAnswers::Withdraw() {
    http_.ClearAnswers();
    http_.Close();
    if (tlsAlpn_.clear) tlsAlpn_.clear();
    mapping_.CloseAll();
}
