/*
 * Ties the router's outcome to the certificate order, and the finished certificate to the server's
 * encryption. When a mapping finishes, MappingFinished picks the addresses, trying a pinhole for
 * an IPv6 one, and hands them to automatic_. During the order, the hook set in the constructor
 * answers tls-alpn-01 through the web page's TLS or through tlsAlpn_, as WebAnswering decides at
 * each call. A changed certificate comes back by signal to PutInForce. Apart from the folder, the
 * settings are functions read when a decision is made.
 */
#include "core/CertificateAutomation.h"

#include "core/ActivityLog.h"
#include "core/CertificateAddresses.h"
#include "core/EncryptionPolicy.h"
#include "core/LogLines.h"
#include "core/PortMapper.h"
#include "core/ReachabilityCheck.h"
#include "core/ServerEncryption.h"

#include "TlsContext.h"

namespace {

AutomaticCertificate::Settings AutomaticSettings(const CertificateAutomationSettings& settings,
                                                 std::function<bool()> wanted) {
    AutomaticCertificate::Settings automatic;
    automatic.enabled = std::move(wanted);
    // The default is looked up inside the lambda, so a directory replaced by SetProduction later
    // still counts.
    automatic.directoryUrl = [url = settings.directoryUrl] {
        return url ? url() : AcmeDirectory::Production();
    };
    automatic.extraRoots = settings.authorityRoots;
    automatic.folder = settings.folder;
    return automatic;
}

} // namespace

// The members are built in the order the class declares them, settings_ first, so
// AutomaticSettings reads the moved-to copy and not the emptied parameter. The lambdas hold this,
// so the object must stay where it was built.
CertificateAutomation::CertificateAutomation(CertificateAutomationSettings settings, PortMapper& mapper,
                                             ServerEncryption& encryption, ActivityLog& log)
    : settings_(std::move(settings)), encryption_(encryption), log_(log), answers_(mapping_),
      automatic_(AutomaticSettings(settings_, [this] { return wanted(); }), answers_, log), mapper_(mapper) {
    answers_.SetForwardingAllowed([this] { return !settings_.portMapping || settings_.portMapping(); });
    // tls-alpn-01 on the web page's listener where the router forwards 443 to it; else on a TLS
    // listener of its own, forwarded as external port 443 for the validation.
    AcmeChallengeAnswers::TlsAlpnHook hook;
    hook.localPort = [this] {
        if (WebAnswering()) return mapper_.Current().webPort;
        QString why;
        return tlsAlpn_.Listen(0, why) ? tlsAlpn_.port() : 0;
    };
    hook.forwarded = [this] { return WebAnswering() != nullptr; };
    hook.show = [this](const QString&, const AcmeCertificates::AlpnAnswer& answer) {
        if (const std::shared_ptr<TlsContext> web = WebAnswering()) {
            std::string why;
            web->SetAnswerFor(TlsAlpnResponder::kProtocol,
                              TlsCredential::FromPem(answer.certificatePem.toStdString(),
                                                     answer.keyPem.toStdString(), why));
            return;
        }
        QString why;
        tlsAlpn_.Show(answer, why);
    };
    // Both places are emptied, since show does not record which one it used. The web page's TLS is
    // taken from webTls_ and not WebAnswering: the forwarding may have ended since show, and the
    // answer must still go.
    hook.clear = [this] {
        if (const std::shared_ptr<TlsContext> web = webTls_ ? webTls_() : nullptr)
            web->SetAnswerFor(TlsAlpnResponder::kProtocol, nullptr);
        QString ignored;
        tlsAlpn_.Show({}, ignored);
        tlsAlpn_.Close();
    };
    answers_.SetTlsAlpnHook(hook);
    // automatic_ is the context object of these connections, as this class is no QObject: once it
    // is destroyed, Qt drops them and no lambda runs with a dead this.
    QObject::connect(&answers_, &AcmeChallengeAnswers::asked, &automatic_,
                     [this](const QString& peer, const QString& path, bool answered) {
                         log_.add(LogLines::TimeStamp() +
                                  QStringLiteral("! Automatic certificate: %1 asked for %2 (%3)")
                                      .arg(peer, path,
                                           answered ? QStringLiteral("answered")
                                                    : QStringLiteral("not a challenge of ours")));
                     });
    QObject::connect(&mapper, &PortMapper::finishedMapping, &automatic_,
                     [this](const PortMapOutcome& outcome) { MappingFinished(outcome); });
    QObject::connect(&automatic_, &AutomaticCertificate::certificateChanged, &automatic_,
                     [this] { PutInForce(); });
}

bool CertificateAutomation::wanted() const {
    const bool on = !settings_.switchedOn || settings_.switchedOn();
    const bool own = settings_.ownCertificate && settings_.ownCertificate();
    const EncryptionMode mode = settings_.encryption ? settings_.encryption() : EncryptionMode::Automatic;
    return on && !own && mode != EncryptionMode::Off;
}

void CertificateAutomation::MappingFinished(const PortMapOutcome& outcome) {
    if (!wanted()) return;
    const QString typed = settings_.typedAddress ? settings_.typedAddress() : QString();
    const QString address = !typed.isEmpty() ? typed : outcome.externalAddress;
    if (address.isEmpty() || Reachability::Classify(address) != Reachability::AddressKind::Public) {
        log_.add(
            LogLines::TimeStamp() +
            QStringLiteral("! Automatic certificate: none asked for, since no public address of this "
                           "computer is known%1")
                .arg(address.isEmpty() ? QString() : QStringLiteral(" (%1 is not public)").arg(address)));
        return;
    }
    // This computer's global IPv6 address too, where the authority's validation can reach it: the
    // router must let it in to port 80 of the address itself (many refuse pinholes below 1024).
    QString why;
    // An address with a colon is IPv6 already, so no second one is looked for; why stays empty and
    // nothing is logged.
    const QString ipv6 = address.contains(u':')
                             ? QString()
                             : CertificateAddresses::Ipv6ToOrder(
                                   outcome.ipv6, CertificateAddresses::ValidationPortFree(), why);
    if (!why.isEmpty())
        log_.add(LogLines::TimeStamp() + CertificateAddresses::LeftOutLine(outcome.ipv6.address, why));
    if (ipv6.isEmpty()) return automatic_.AddressesKnown({address});
    // The order waits for the router's answer, and either branch hands over at least the IPv4
    // address. The lambda copies both addresses, as it may run after this method has returned.
    mapping_.TryPinhole(CertificateAddresses::kValidationPort, [this, address, ipv6](const QString& failure) {
        if (failure.isEmpty()) return automatic_.AddressesKnown({address, ipv6});
        log_.add(LogLines::TimeStamp() +
                 CertificateAddresses::LeftOutLine(
                     ipv6, QStringLiteral(
                               "the router does not let the certificate authority in to port %1 of it (%2)")
                               .arg(CertificateAddresses::kValidationPort)
                               .arg(failure)));
        automatic_.AddressesKnown({address});
    });
}

// A new automatic certificate is put in force at once: connections made from now on get it.
void CertificateAutomation::PutInForce() {
    // Refresh comes first, so that both lines describe the certificate now in force. An expiry
    // arrives here too, by the same signal.
    encryption_.Refresh();
    QStringList lines{LogLines::TimeStamp() + QStringLiteral("! Encryption: ") + encryption_.statusLine()};
    if (const QString fingerprint = encryption_.fingerprintLine(); !fingerprint.isEmpty())
        lines << LogLines::TimeStamp() + QStringLiteral("! Certificate ") + fingerprint;
    log_.add(lines);
}

// Needs a running web page, an active mapping with a known external address, and external port 443
// leading to the web page. With webPort 8443 forwarded from 443 the web page answers; forwarded
// from 8444 the result is null.
std::shared_ptr<TlsContext> CertificateAutomation::WebAnswering() const {
    std::shared_ptr<TlsContext> web = webTls_ ? webTls_() : nullptr;
    const PortMapOutcome& router = mapper_.Current();
    if (!web || !mapper_.Active() || router.webPort <= 0 || router.externalAddress.isEmpty() ||
        router.ExternalPortOf(router.webPort) != PortMapper::kWebExternalPort)
        return nullptr;
    return web;
}

// The connections made in the constructor stay, so a mapping finished later can start an order
// again.
void CertificateAutomation::Stop() {
    automatic_.Stop();
}
