/*
 * Declares the automatic certificate's options and checks their values before anything starts. The
 * declaring function must have run on the same parser before the arguments are parsed, since the
 * reading one looks the options up by name.
 */
#include "ShareOptionGroups.h"
#include "core/AutomaticCertificate.h"

#include <QFileInfo>

namespace ShareOptionGroups {

void DeclareAutomaticCertificate(QCommandLineParser& parser) {
    parser.addOptions({
        {QStringLiteral("no-automatic-certificate"),
         QStringLiteral("Do not obtain a publicly trusted certificate for the router's external address. "
                        "(Public certificates are listed in Certificate Transparency logs, which publish "
                        "the address they name.)")},
        {QStringLiteral("acme-directory"),
         QStringLiteral("The certificate authority: production (default), staging, or the https address "
                        "of an ACME directory."),
         QStringLiteral("url")},
        {QStringLiteral("acme-ca-file"),
         QStringLiteral("Also trust the roots in this PEM file for the certificate authority's own https "
                        "address (a test authority)."),
         QStringLiteral("file")},
    });
}

QString ReadAutomaticCertificate(const QCommandLineParser& parser, ShareOptions& options) {
    options.automaticCertificate = !parser.isSet(QStringLiteral("no-automatic-certificate"));
    const QString choice = parser.value(QStringLiteral("acme-directory"));
    // Resolve also receives the empty text of an option not given, so the default authority is its
    // choice; an empty result means the text was not accepted.
    options.acmeDirectory = AcmeDirectory::Resolve(choice);
    if (options.acmeDirectory.isEmpty())
        return QStringLiteral("--acme-directory must be production, staging or an https address, not \"%1\"")
            .arg(choice);
    options.acmeCaFile = parser.value(QStringLiteral("acme-ca-file"));
    // Only the file's existence is checked here, and a directory is refused; the certificates in
    // it are loaded later from the stored path.
    if (!options.acmeCaFile.isEmpty() && !QFileInfo(options.acmeCaFile).isFile())
        return QStringLiteral("--acme-ca-file: %1 is not a file").arg(options.acmeCaFile);
    return {};
}

} // namespace ShareOptionGroups
