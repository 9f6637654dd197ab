/*
 * Declares brindle-share's general options and turns their parsed values into ShareOptions. Each
 * group's declaring function runs before the arguments are parsed and its reading function
 * afterwards, both on the same parser. A reading function returns an empty text when all is well,
 * else the message for the user. Numbers and addresses go through shared checks, and an option
 * left out leaves the default of ShareOptions in force.
 */
#include "ShareOptionGroups.h"

#include <QHostAddress>

namespace ShareOptionGroups {

namespace {

// QStringLiteral accepts only a literal, so names held in the tables as const char* are converted
// here.
QString Name(const char* name) {
    return QLatin1String(name);
}

// An address option, when given, must be an IPv4 address, or IPv6 too where ipv6Allowed.
QString CheckAddress(const QCommandLineParser& parser, const QString& key, bool ipv6Allowed) {
    if (!parser.isSet(key)) return {};
    // Text that cannot be parsed leaves read false, and then neither family matches. A given but
    // empty value is therefore refused as well, unlike an option left out.
    QHostAddress address;
    const bool read = address.setAddress(parser.value(key));
    const bool ipv4 = read && address.protocol() == QAbstractSocket::IPv4Protocol;
    const bool ipv6 = read && address.protocol() == QAbstractSocket::IPv6Protocol;
    if (ipv4 || (ipv6Allowed && ipv6)) return {};
    return QStringLiteral("--%1 must be an %2 address, not \"%3\"")
        .arg(key, QLatin1String(ipv6Allowed ? "IPv4 or IPv6" : "IPv4"), parser.value(key));
}

} // namespace

// Writes value only after the whole check has passed, so a missing or bad option leaves the
// caller's default untouched.
QString ReadNumber(const QCommandLineParser& parser, const QString& name, int low, int high, int& value) {
    if (!parser.isSet(name)) return {};
    bool ok = false;
    const QString text = parser.value(name);
    const int number = text.toInt(&ok, 10);
    // ok is false for text that is no decimal number and for one too large for an int. The user's
    // text is the last arg, so a "%2" typed in it is not taken for a placeholder.
    if (!ok || number < low || number > high)
        return QStringLiteral("--%1 must be a number from %2 to %3, not \"%4\"")
            .arg(name)
            .arg(low)
            .arg(high)
            .arg(text);
    value = number;
    return {};
}

void DeclareFolder(QCommandLineParser& parser) {
    parser.addOption({{QStringLiteral("d"), QStringLiteral("folder")},
                      QStringLiteral("The folder to share."),
                      QStringLiteral("folder")});
    // This only feeds the help text; the parser does not limit the number of positional arguments,
    // so ReadFolder counts them.
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("The folder to share (or --folder)."),
                                 QStringLiteral("[folder]"));
}

QString ReadFolder(const QCommandLineParser& parser, ShareOptions& options) {
    const QStringList positional = parser.positionalArguments();
    const bool named = parser.isSet(Name("folder"));
    if (positional.size() > 1) return QStringLiteral("only one folder can be shared");
    if (named && !positional.isEmpty())
        return QStringLiteral("give the folder either with --folder or as an argument, not both");
    // value(0) gives an empty text for an empty list, where at(0) would be out of range; the next
    // check then reports the missing folder.
    options.folder = named ? parser.value(Name("folder")) : positional.value(0);
    if (options.folder.isEmpty()) return QStringLiteral("no folder to share given");
    return {};
}

void DeclareListening(QCommandLineParser& parser) {
    parser.addOptions({
        {{QStringLiteral("p"), QStringLiteral("port")},
         QStringLiteral("Port to listen on (default 62151; 0 picks a free port)."),
         QStringLiteral("port")},
        {QStringLiteral("listen"),
         QStringLiteral("Local IPv4 or IPv6 address to listen on (default 0.0.0.0: every IPv4 and IPv6 "
                        "address)."),
         QStringLiteral("address")},
    });
}

QString ReadListening(const QCommandLineParser& parser, ShareOptions& options) {
    if (QString error = ReadNumber(parser, Name("port"), 0, 65535, options.port); !error.isEmpty())
        return error;
    if (QString error = CheckAddress(parser, Name("listen"), true); !error.isEmpty()) return error;
    if (parser.isSet(Name("listen"))) options.listenAddress = parser.value(Name("listen"));
    return {};
}

void DeclarePassiveRange(QCommandLineParser& parser) {
    parser.addOptions({
        {QStringLiteral("pasv-start"),
         QStringLiteral("First port of the passive range (default: any free port)."), QStringLiteral("port")},
        {QStringLiteral("pasv-size"),
         QStringLiteral("Number of ports of the passive range (default 0: any)."), QStringLiteral("count")},
    });
}

QString ReadPassiveRange(const QCommandLineParser& parser, ShareOptions& options) {
    // Both numbers are read before the loop starts, in the order written, so when both are wrong
    // the message about --pasv-start is the one returned.
    for (QString error : {ReadNumber(parser, Name("pasv-start"), 1, 65535, options.pasvStart),
                          ReadNumber(parser, Name("pasv-size"), 0, 65535, options.pasvSize)})
        if (!error.isEmpty()) return error;
    // Start and size go together: either both are 0, meaning any free port, or both are positive.
    if (options.pasvSize > 0 && options.pasvStart == 0)
        return QStringLiteral("--pasv-size needs --pasv-start");
    if (options.pasvStart > 0 && options.pasvSize == 0)
        return QStringLiteral("--pasv-start needs --pasv-size");
    // The last port is start + size - 1: 65530 with size 6 ends at 65535 and passes, with size 7
    // at 65536 and is refused. Without a range the sum is -1, which passes too.
    if (options.pasvStart + options.pasvSize - 1 > 65535)
        return QStringLiteral("the passive range ends beyond port 65535");
    return {};
}

// The defaults in the help come from the same constants that initialise ShareOptions, so the two
// cannot drift apart.
void DeclareLimits(QCommandLineParser& parser) {
    parser.addOptions({
        {QStringLiteral("max-clients"),
         QStringLiteral("Highest number of friends' connections logged in at once (default %1; 0: no "
                        "limit); connections that have not logged in are not counted.")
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
    });
}

QString ReadLimits(const QCommandLineParser& parser, ShareOptions& options) {
    // Each row ties an option to its range and to the field it fills. The first two accept 0 for
    // no limit, while the timeout starts at 1. Its upper end matters because the session
    // multiplies it by 1000 in an int: 2000000 seconds become 2000000000 ms, still below
    // 2147483647.
    const struct {
        const char* name;
        int low;
        int high;
        int ShareOptions::*field;
    } numbers[] = {
        {"max-clients", 0, 1000000, &ShareOptions::maxClients},
        {"max-per-address", 0, 1000000, &ShareOptions::maxPerAddress},
        {"idle-timeout", 1, 2000000, &ShareOptions::idleTimeoutSeconds},
    };
    // The first bad number ends the loop; fields of earlier rows are already written by then, so
    // the caller must not use options after an error.
    for (const auto& number : numbers)
        if (QString error =
                ReadNumber(parser, Name(number.name), number.low, number.high, options.*number.field);
            !error.isEmpty())
            return error;
    return {};
}

void DeclareAnnouncedAddress(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("address"),
                      QStringLiteral("Address announced in passive replies, e.g. a router's public address."),
                      QStringLiteral("address")});
}

QString ReadAnnouncedAddress(const QCommandLineParser& parser, ShareOptions& options) {
    // Passive replies name an IPv4 address; the listener may take either family.
    if (QString error = CheckAddress(parser, Name("address"), false); !error.isEmpty()) return error;
    // No isSet test is needed here, since the field's default is empty just like the value of an
    // option left out.
    options.announcedAddress = parser.value(Name("address"));
    return {};
}

void DeclarePasswordFile(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("password-file"),
                      QStringLiteral("Read the access password from the first line of this file."),
                      QStringLiteral("file")});
}

// Only the path is kept; the file is neither opened nor checked here, so this never reports an
// error.
QString ReadPasswordFile(const QCommandLineParser& parser, ShareOptions& options) {
    options.passwordFile = parser.value(Name("password-file"));
    return {};
}

namespace {

// One table drives both DeclareRights and ReadRights, so a new right needs one row here and its
// field in ShareOptions.
const struct {
    const char* name;
    const char* description;
    bool ShareOptions::*field;
} kRights[] = {
    {"allow-mkdir", "Allow friends to create directories.", &ShareOptions::allowCreateDirectories},
    {"allow-rmdir", "Allow friends to delete directories.", &ShareOptions::allowDeleteDirectories},
    {"allow-upload", "Allow friends to upload files.", &ShareOptions::allowUpload},
    {"allow-delete", "Allow friends to delete files.", &ShareOptions::allowDeleteFiles},
    {"allow-rename", "Allow friends to rename files and directories.", &ShareOptions::allowRename},
};

} // namespace

void DeclareRights(QCommandLineParser& parser) {
    for (const auto& right : kRights)
        parser.addOption({Name(right.name), QLatin1String(right.description)});
    // Declared after the table's rows because its text says "above"; the text also names their
    // number and has to change when a row is added.
    parser.addOption({QStringLiteral("allow-all"), QStringLiteral("All five rights above.")});
}

QString ReadRights(const QCommandLineParser& parser, ShareOptions& options) {
    const bool all = parser.isSet(Name("allow-all"));
    // Every field is assigned, so a right is off unless its own option or --allow-all is given.
    // The member access right.field binds before .*, so no brackets are needed.
    for (const auto& right : kRights)
        options.*right.field = all || parser.isSet(Name(right.name));
    return {};
}

void DeclareReachability(QCommandLineParser& parser) {
    parser.addOptions({
        {QStringLiteral("no-port-mapping"),
         QStringLiteral("Do not ask the router (UPnP-IGD or NAT-PMP) to forward the ports.")},
        {QStringLiteral("check"),
         QStringLiteral(
             "Start, check whether a friend can reach this computer, print the answer first "
             "(exit code 0: yes, 1: no, 2: can't tell), then what to do and the details, and end.")},
        {QStringLiteral("report-page"),
         QStringLiteral("The web page that answers with the address it sees (for --check)."),
         QStringLiteral("url")},
    });
}

QString ReadReachability(const QCommandLineParser& parser, ShareOptions& options) {
    // The option is negative and the field positive, hence the inversion: without
    // --no-port-mapping the router is asked.
    options.portMapping = !parser.isSet(Name("no-port-mapping"));
    options.check = parser.isSet(Name("check"));
    // An empty page is valid; the session then uses its default address report page.
    options.reportPage = parser.value(Name("report-page"));
    return {};
}

} // namespace ShareOptionGroups
