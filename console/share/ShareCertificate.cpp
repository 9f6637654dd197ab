/*
 * Connects the automatic certificate's parts: the port mapper's result supplies the address,
 * AutomaticCertificate is handed it, and the challenge answers reach the certificate authority
 * through a TLS listener opened on demand. Nothing is asked for until finishedMapping arrives and
 * MappingFinished finds a public address. The hooks capture this and options_ is a reference, so
 * the object must stay where it was built and the ShareOptions must outlive it.
 */
#include "ShareCertificate.h"

#include "core/ActivityLog.h"
#include "core/LogLines.h"
#include "core/ReachabilityCheck.h"
#include "core/SettingsLocation.h"

namespace {

// Each getter captures a copy of its value, so the settings do not depend on the lifetime of
// options.
AutomaticCertificate::Settings SettingsFor(const ShareOptions& options) {
    AutomaticCertificate::Settings settings;
    // Needless (and published in the transparency logs for nothing) when the user's own
    // certificate is in force or TLS is never offered.
    settings.enabled = [on = options.automaticCertificate && options.tlsCertificate.isEmpty() &&
                             options.encryption != EncryptionMode::Off] { return on; };
    settings.directoryUrl = [url = options.acmeDirectory] { return url; };
    if (!options.acmeCaFile.isEmpty()) settings.extraRoots = QSslCertificate::fromPath(options.acmeCaFile);
    settings.folder = SettingsLocation::folder();
    return settings;
}

} // namespace

ShareCertificate::ShareCertificate(const ShareOptions& options, PortMapper& mapper, ActivityLog& log)
    : options_(options), log_(log), answers_(mapping_), automatic_(SettingsFor(options), answers_, log) {
    answers_.SetForwardingAllowed([on = options.portMapping] { return on; });
    // tls-alpn-01 on a TLS listener of its own, forwarded as external port 443 for the validation.
    AcmeChallengeAnswers::TlsAlpnHook hook;
    // Port 0 lets the system pick a free port; a result of 0 tells the caller that no listener
    // could be opened.
    hook.localPort = [this] {
        QString why;
        return tlsAlpn_.Listen(0, why) ? tlsAlpn_.port() : 0;
    };
    hook.show = [this](const QString&, const AcmeCertificates::AlpnAnswer& answer) {
        QString why;
        tlsAlpn_.Show(answer, why);
    };
    // The answer is emptied before the listener closes, so a later Listen does not begin with an
    // old one.
    hook.clear = [this] {
        QString ignored;
        tlsAlpn_.Show({}, ignored);
        tlsAlpn_.Close();
    };
    answers_.SetTlsAlpnHook(hook);
    // automatic_ is the context object of both connections. Declared last, it is destroyed first,
    // which cuts the connections while log_ and the other members can still be used.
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
}

void ShareCertificate::MappingFinished(const PortMapOutcome& outcome) {
    if (!options_.automaticCertificate || !options_.tlsCertificate.isEmpty() ||
        options_.encryption == EncryptionMode::Off)
        return;
    const QString address =
        !options_.announcedAddress.isEmpty() ? options_.announcedAddress : outcome.externalAddress;
    if (address.isEmpty() || Reachability::Classify(address) != Reachability::AddressKind::Public) {
        log_.add(
            LogLines::TimeStamp() +
            QStringLiteral("! Automatic certificate: none asked for, since no public address of this "
                           "computer is known%1")
                .arg(address.isEmpty() ? QString() : QStringLiteral(" (%1 is not public)").arg(address)));
        return;
    }
    automatic_.AddressesKnown({address});
}

void ShareCertificate::Stop() {
    automatic_.Stop();
}
