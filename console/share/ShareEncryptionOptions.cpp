// brindle-share's encryption options: --encryption, --tls-cert, --tls-key and
// --require-tls-session-reuse. The certificate files are read here, so that a file that cannot be
// used ends the command with its reason before anything starts.
#include "ShareOptionGroups.h"

#include "core/CertificateStore.h"

namespace ShareOptionGroups {

// An option with a value name after its description takes a value; --require-tls-session-reuse has
// none and is a plain switch. No defaults are given to the parser, so value() is empty for an
// option left out.
void DeclareEncryption(QCommandLineParser& parser) {
    parser.addOptions({
        {QStringLiteral("encryption"),
         QStringLiteral("When FTP over TLS is offered: automatic (default: only with a certificate FTP "
                        "programs can check), always, required (no login without TLS) or off."),
         QStringLiteral("mode")},
        {QStringLiteral("tls-cert"),
         QStringLiteral("Your own certificate (PEM, the chain after it) instead of the self-signed one."),
         QStringLiteral("file")},
        {QStringLiteral("tls-key"),
         QStringLiteral("The private key of --tls-cert (PEM; default: in the certificate's file)."),
         QStringLiteral("file")},
        {QStringLiteral("require-tls-session-reuse"),
         QStringLiteral("Encrypted data connections must resume the control connection's TLS session.")},
    });
}

QString ReadEncryption(const QCommandLineParser& parser, ShareOptions& options) {
    // ParseMode runs only when the option was given, so options.encryption otherwise keeps its
    // default, Automatic.
    if (parser.isSet(QStringLiteral("encryption")) &&
        !EncryptionPolicy::ParseMode(parser.value(QStringLiteral("encryption")), options.encryption))
        return QStringLiteral("--encryption must be automatic, always, required or off, not \"%1\"")
            .arg(parser.value(QStringLiteral("encryption")));
    options.tlsCertificate = parser.value(QStringLiteral("tls-cert"));
    options.tlsKey = parser.value(QStringLiteral("tls-key"));
    options.requireTlsSessionReuse = parser.isSet(QStringLiteral("require-tls-session-reuse"));
    // A key alone would have no certificate to belong to. The reverse is allowed: an empty key
    // path goes on to ReadOwn.
    if (!options.tlsKey.isEmpty() && options.tlsCertificate.isEmpty())
        return QStringLiteral("--tls-key needs --tls-cert");
    if (!options.tlsCertificate.isEmpty()) {
        QString problem;
        // The result serves only as a test and is dropped; options keeps the two paths, and the
        // session reads the files again through them.
        if (!CertificateStore::ReadOwn(options.tlsCertificate, options.tlsKey, &problem))
            return QStringLiteral("--tls-cert: ") + problem;
    }
    return {};
}

} // namespace ShareOptionGroups
