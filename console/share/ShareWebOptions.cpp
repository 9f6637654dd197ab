// brindle-share's option of the web page for browsers.
#include "ShareOptionGroups.h"

namespace ShareOptionGroups {

// No default value is declared, so a missing option stays distinct from 0, which asks for any free
// port.
void DeclareWeb(QCommandLineParser& parser) {
    parser.addOption(
        {QStringLiteral("web-port"),
         QStringLiteral("Also serve the folder to web browsers over HTTPS on this port (0: any free "
                        "port), with the certificate of FTP over TLS. Without it, only FTP is served."),
         QStringLiteral("port")});
}

QString ReadWeb(const QCommandLineParser& parser, ShareOptions& options) {
    // The name must match the one DeclareWeb adds; 65535 is the highest TCP port.
    return ReadNumber(parser, QStringLiteral("web-port"), 0, 65535, options.webPort);
}

} // namespace ShareOptionGroups
