// The automatic certificate as a program runs it: once the router has said its external address
// (or the address was typed by hand), a publicly trusted certificate for it is obtained (or the
// one kept from before is reused) and renewed while the program runs; a new one goes into force
// at once. brindle-share and the window both use it, each reading its own settings.
#pragma once

#include "core/AcmeChallengeAnswers.h"
#include "core/AutomaticCertificate.h"
#include "core/TlsAlpnResponder.h"
#include "core/ValidationMapping.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <memory>

class ActivityLog;
class PortMapper;
class ServerEncryption;
class TlsContext;
struct PortMapOutcome;
enum class EncryptionMode;

// Read at each decision (the window's controls may change while it runs); unset means the default.
struct CertificateAutomationSettings {
    std::function<bool()> switchedOn;                       // the automatic certificate's switch; unset: on
    std::function<QString()> directoryUrl;                  // the authority's directory; unset: production
    std::function<bool()> ownCertificate;                   // the user's own certificate is given; unset: no
    std::function<EncryptionMode()> encryption;             // unset: Automatic
    std::function<QString()> typedAddress;                  // the address typed by hand; empty: the router's
    std::function<bool()> portMapping;                      // the router may forward ports; unset: yes
    std::function<QList<QSslCertificate>()> authorityRoots; // for the authority's https address
    QString folder;                                         // the settings folder (account key, store)
};

class CertificateAutomation {
public:
    CertificateAutomation(CertificateAutomationSettings settings, PortMapper& mapper,
                          ServerEncryption& encryption, ActivityLog& log);

    // Whether a certificate is to be obtained now: switched on, the user's own certificate not
    // given (it would be in force instead), and encryption not off (it would never be used; and
    // each certificate is published in the transparency logs for nothing).
    bool wanted() const;

    // The server stopped: a round under way ends; the certificate in force stays.
    void Stop();

    // The web page's TLS, null while it does not run. While the router forwards external port 443
    // to the web page, tls-alpn-01 is answered by its listener, through that one forwarding;
    // otherwise by a listener of its own, forwarded as 443 for the validation only.
    void SetWebListener(std::function<std::shared_ptr<TlsContext>()> webTls) { webTls_ = std::move(webTls); }

    AutomaticCertificate& automatic() { return automatic_; }
    const AutomaticCertificate& automatic() const { return automatic_; }

private:
    void MappingFinished(const PortMapOutcome& outcome);
    void PutInForce();
    // The web page's TLS when the router forwards external port 443 to it, else null.
    std::shared_ptr<TlsContext> WebAnswering() const;

    CertificateAutomationSettings settings_;
    ServerEncryption& encryption_;
    ActivityLog& log_;
    ValidationMapping mapping_;
    TlsAlpnResponder tlsAlpn_;
    AcmeChallengeAnswers answers_;
    AutomaticCertificate automatic_;
    PortMapper& mapper_;
    std::function<std::shared_ptr<TlsContext>()> webTls_;
};
