/*
 * Turns the argument list into a checked set of options, a text to print, or an error.
 * ParseShareOptions declares the options, lets QCommandLineParser split the arguments, then checks
 * in order: syntax, help and version, the folder, the numbers, the passive range and the
 * addresses. The first check that fails returns at once, so options are handed over only when all
 * have passed. readNumber does the range checks and leaves the defaults from ShareOptions in place
 * for numbers not given.
 */
#include "ShareOptions.h"

#include "BrindleVersion.h"

#include <QCommandLineParser>
#include <QHostAddress>

namespace {

// Returns true when the option is absent, leaving value at the default the caller put there. On
// failure value is also untouched and error holds the message. Both low and high are allowed
// values.
bool readNumber(const QCommandLineParser& parser, const QString& name, int low, int high, int& value,
                QString& error) {
    if (!parser.isSet(name)) return true;
    bool ok = false;
    const QString text = parser.value(name);
    // ok becomes false for text that is not a whole decimal number and for one too large for int,
    // so "0x50", "80a" and "99999999999" are all refused. With a range of 0 to 65535, "65535"
    // passes and "65536" fails.
    const int number = text.toInt(&ok, 10);
    if (!ok || number < low || number > high) {
        // The typed text goes in last, so a sequence such as %1 inside it is printed as typed and
        // not filled in by a later arg.
        error = QStringLiteral("--%1 must be a number from %2 to %3, not \"%4\"")
                    .arg(name)
                    .arg(low)
                    .arg(high)
                    .arg(text);
        return false;
    }
    value = number;
    return true;
}

} // namespace

ShareOptionsResult ParseShareOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shares one folder over FTP. Friends log in with any user name and the access password.\n"
        "The password is read from --password-file, else from the BRINDLE_PASSWORD environment\n"
        "variable, else asked for on the terminal; it is never given on the command line.\n"
        "Ctrl-C or SIGTERM stops the server and disconnects every client."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    parser.addOption(help);
    parser.addOption(version);
    // Entries with a third string take a value; the others are plain switches. The client limits
    // and the idle time quote their defaults from the constants, but the port and listen address
    // are written out in the help text and must be changed together with ShareOptions.
    parser.addOptions({
        {{QStringLiteral("d"), QStringLiteral("folder")},
         QStringLiteral("The folder to share."),
         QStringLiteral("folder")},
        {{QStringLiteral("p"), QStringLiteral("port")},
         QStringLiteral("Port to listen on (default 62151; 0 picks a free port)."),
         QStringLiteral("port")},
        {QStringLiteral("listen"),
         QStringLiteral("Local IPv4 or IPv6 address to listen on (default 0.0.0.0: every IPv4 and IPv6 "
                        "address)."),
         QStringLiteral("address")},
        {QStringLiteral("pasv-start"),
         QStringLiteral("First port of the passive range (default: any free port)."), QStringLiteral("port")},
        {QStringLiteral("pasv-size"),
         QStringLiteral("Number of ports of the passive range (default 0: any)."), QStringLiteral("count")},
        {QStringLiteral("max-clients"),
         QStringLiteral("Highest number of simultaneous connections (default %1; 0: no limit).")
             .arg(kDefaultMaxClients),
         QStringLiteral("count")},
        {QStringLiteral("max-per-address"),
         QStringLiteral("Highest number of simultaneous connections from one address (default %1; 0: no "
                        "limit).")
             .arg(kDefaultMaxPerAddress),
         QStringLiteral("count")},
        {QStringLiteral("idle-timeout"),
         QStringLiteral("Seconds a logged-in client may send no command while no transfer runs "
                        "(default %1).")
             .arg(kDefaultIdleTimeoutSeconds),
         QStringLiteral("seconds")},
        {QStringLiteral("address"),
         QStringLiteral("Address announced in passive replies, e.g. a router's public address."),
         QStringLiteral("address")},
        {QStringLiteral("password-file"),
         QStringLiteral("Read the access password from the first line of this file."),
         QStringLiteral("file")},
        {QStringLiteral("allow-mkdir"), QStringLiteral("Allow friends to create directories.")},
        {QStringLiteral("allow-rmdir"), QStringLiteral("Allow friends to delete directories.")},
        {QStringLiteral("allow-upload"), QStringLiteral("Allow friends to upload files.")},
        {QStringLiteral("allow-delete"), QStringLiteral("Allow friends to delete files.")},
        {QStringLiteral("allow-rename"), QStringLiteral("Allow friends to rename files and directories.")},
        {QStringLiteral("allow-all"), QStringLiteral("All five rights above.")},
        {QStringLiteral("no-port-mapping"),
         QStringLiteral("Do not ask the router (UPnP-IGD or NAT-PMP) to forward the ports.")},
        {QStringLiteral("check"),
         QStringLiteral("Start, check whether a friend can reach this computer, print the report and end.")},
        {QStringLiteral("report-page"),
         QStringLiteral("The web page that answers with the address it sees (for --check)."),
         QStringLiteral("url")},
    });
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("The folder to share (or --folder)."),
                                 QStringLiteral("[folder]"));

    ShareOptionsResult result;
    // parse, unlike process, neither prints nor ends the program, so the caller decides where text
    // goes and which exit code follows. An unknown option fails here even when --help is also
    // given.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    // Help and version return before the folder is checked, so they work without one. Help wins
    // when both are given.
    if (parser.isSet(help)) {
        result.output = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.output = QStringLiteral("brindle-share " BRINDLE_VERSION "\n");
        return result;
    }

    ShareOptions options;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        result.error = QStringLiteral("only one folder can be shared");
        return result;
    }
    if (parser.isSet(QStringLiteral("folder")) && !positional.isEmpty()) {
        result.error = QStringLiteral("give the folder either with --folder or as an argument, not both");
        return result;
    }
    // value(0) gives an empty string when there is no positional argument, so the next check
    // catches a missing folder as well as an empty --folder value.
    options.folder =
        parser.isSet(QStringLiteral("folder")) ? parser.value(QStringLiteral("folder")) : positional.value(0);
    if (options.folder.isEmpty()) {
        result.error = QStringLiteral("no folder to share given");
        return result;
    }

    QString error;
    // The || chain stops at the first failure, so error describes one option. pasv-start begins at
    // 1, which leaves 0 to mean that no range was given. The idle limit keeps the caller's
    // conversion to milliseconds within a 32-bit int: 2000000 * 1000 is 2000000000, below
    // 2147483647.
    if (!readNumber(parser, QStringLiteral("port"), 0, 65535, options.port, error) ||
        !readNumber(parser, QStringLiteral("pasv-start"), 1, 65535, options.pasvStart, error) ||
        !readNumber(parser, QStringLiteral("pasv-size"), 0, 65535, options.pasvSize, error) ||
        !readNumber(parser, QStringLiteral("max-clients"), 0, 1000000, options.maxClients, error) ||
        !readNumber(parser, QStringLiteral("max-per-address"), 0, 1000000, options.maxPerAddress, error) ||
        !readNumber(parser, QStringLiteral("idle-timeout"), 1, 2000000, options.idleTimeoutSeconds, error)) {
        result.error = error;
        return result;
    }
    // Start and size are accepted only as a pair: a size of 10 alone is refused here, a start of
    // 50000 alone by the next check.
    if (options.pasvSize > 0 && options.pasvStart == 0) {
        result.error = QStringLiteral("--pasv-size needs --pasv-start");
        return result;
    }
    if (options.pasvStart > 0 && options.pasvSize == 0) {
        result.error = QStringLiteral("--pasv-start needs --pasv-size");
        return result;
    }
    // The last port is start + size - 1: start 65000 with size 536 ends at 65535 and passes, while
    // size 537 ends at 65536 and fails. Without a range the result is -1, which passes.
    if (options.pasvStart + options.pasvSize - 1 > 65535) {
        result.error = QStringLiteral("the passive range ends beyond port 65535");
        return result;
    }
    // Passive replies name an IPv4 address; the listener may take either family.
    const struct {
        const char* name;
        bool ipv6Allowed;
    } addresses[] = {{"listen", true}, {"address", false}};
    for (const auto& option : addresses) {
        const QString key = QLatin1String(option.name);
        if (!parser.isSet(key)) continue;
        QHostAddress address;
        const bool read = address.setAddress(parser.value(key));
        const bool ipv4 = read && address.protocol() == QAbstractSocket::IPv4Protocol;
        const bool ipv6 = read && address.protocol() == QAbstractSocket::IPv6Protocol;
        // Text that is no address leaves both flags false and is refused for either option. "::1"
        // is accepted for --listen but refused for --address.
        if (!ipv4 && !(option.ipv6Allowed && ipv6)) {
            result.error =
                QStringLiteral("--%1 must be an %2 address, not \"%3\"")
                    .arg(key, QLatin1String(option.ipv6Allowed ? "IPv4 or IPv6" : "IPv4"), parser.value(key));
            return result;
        }
    }
    // Assigned only when given, because value would return an empty string and wipe out the
    // default 0.0.0.0. For the address, password file and report page below, empty is itself the
    // sign for not given.
    if (parser.isSet(QStringLiteral("listen")))
        options.listenAddress = parser.value(QStringLiteral("listen"));
    options.announcedAddress = parser.value(QStringLiteral("address"));
    options.passwordFile = parser.value(QStringLiteral("password-file"));
    // --allow-all is combined with each single switch, so naming single rights beside it changes
    // nothing.
    const bool all = parser.isSet(QStringLiteral("allow-all"));
    options.allowCreateDirectories = all || parser.isSet(QStringLiteral("allow-mkdir"));
    options.allowDeleteDirectories = all || parser.isSet(QStringLiteral("allow-rmdir"));
    options.allowUpload = all || parser.isSet(QStringLiteral("allow-upload"));
    options.allowDeleteFiles = all || parser.isSet(QStringLiteral("allow-delete"));
    options.allowRename = all || parser.isSet(QStringLiteral("allow-rename"));
    options.portMapping = !parser.isSet(QStringLiteral("no-port-mapping"));
    options.check = parser.isSet(QStringLiteral("check"));
    options.reportPage = parser.value(QStringLiteral("report-page"));
    result.options = options;
    return result;
}
