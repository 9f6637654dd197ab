// brindle-share's automatic certificate: once the router has said its external address, a
// publicly trusted certificate for it is obtained (or the one kept from before is reused), and
// renewed while the program runs.
#pragma once

#include "ShareOptions.h"
#include "core/AcmeChallengeAnswers.h"
#include "core/AutomaticCertificate.h"
#include "core/PortMapper.h"
#include "core/TlsAlpnResponder.h"
#include "core/ValidationMapping.h"

class ActivityLog;

class ShareCertificate {
public:
    ShareCertificate(const ShareOptions& options, PortMapper& mapper, ActivityLog& log);

    // The server stopped: a round under way ends.
    void Stop();

    AutomaticCertificate& automatic() { return automatic_; }
    const AutomaticCertificate& automatic() const { return automatic_; }

private:
    void MappingFinished(const PortMapOutcome& outcome);

    const ShareOptions& options_;
    ActivityLog& log_;
    ValidationMapping mapping_;
    TlsAlpnResponder tlsAlpn_;
    AcmeChallengeAnswers answers_;
    AutomaticCertificate automatic_;
};
