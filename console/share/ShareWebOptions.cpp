// brindle-share's option of the web page for browsers.
#include "ShareOptionGroups.h"

namespace ShareOptionGroups {

void DeclareWeb(QCommandLineParser& parser) {
    parser.addOptions({
        {QStringLiteral("web-port"),
         QStringLiteral("Also serve the folder to web browsers over HTTPS on this port (0: any free port). "
                        "Without it, only FTP is served."),
         QStringLiteral("port")},
        {QStringLiteral("web-certificate"),
         QStringLiteral("The web page's certificate (PEM; with --web-key). Without it, a self-signed one "
                        "kept in the settings folder."),
         QStringLiteral("file")},
        {QStringLiteral("web-key"), QStringLiteral("The private key of --web-certificate (PEM)."),
         QStringLiteral("file")},
    });
}

QString ReadWeb(const QCommandLineParser& parser, ShareOptions& options) {
    if (QString error = ReadNumber(parser, QStringLiteral("web-port"), 0, 65535, options.webPort);
        !error.isEmpty())
        return error;
    options.webCertificate = parser.value(QStringLiteral("web-certificate"));
    options.webKey = parser.value(QStringLiteral("web-key"));
    if (options.webCertificate.isEmpty() != options.webKey.isEmpty())
        return QStringLiteral("--web-certificate and --web-key go together");
    if (!options.webCertificate.isEmpty() && options.webPort < 0)
        return QStringLiteral("--web-certificate needs --web-port");
    return {};
}

} // namespace ShareOptionGroups
