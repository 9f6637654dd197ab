// The one line about the certificate in force that the window, its "Can my friend reach me?"
// and brindle-share's check show: which certificate it is (automatic public, the user's own,
// self-signed), until when it is valid, and what a friend's program shows with it.
#pragma once

#include "core/CertificateStore.h"

#include <QString>

class AutomaticCertificate;
enum class EncryptionMode;

namespace CertificateLine {

// switchedOn: the automatic certificate's switch (not whether one is wanted now).
QString Text(const CertificateStore::InForce& inForce, const AutomaticCertificate& automatic, bool switchedOn,
             EncryptionMode mode);

} // namespace CertificateLine
