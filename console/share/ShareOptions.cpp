/*
 * Turns the command line into one of three results: options to run with, text to print, or an
 * error. The groups of kShareOptionGroups do the work in two passes, declaring before the parse
 * and reading after it.
 */
#include "ShareOptions.h"

#include "BrindleVersion.h"
#include "ShareOptionGroups.h"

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
    for (const ShareOptionGroup& group : kShareOptionGroups)
        group.declare(parser);

    ShareOptionsResult result;
    // parse() reports a failure instead of ending the process as process() would, so the caller
    // decides; an unknown option wins even over --help.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    // Help and version come before the groups are read, since ReadFolder would otherwise demand a
    // folder.
    if (parser.isSet(help)) {
        result.output = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.output = QStringLiteral("brindle-share " BRINDLE_VERSION "\n");
        return result;
    }
    ShareOptions options;
    for (const ShareOptionGroup& group : kShareOptionGroups) {
        result.error = group.read(parser, options);
        if (!result.error.isEmpty()) return result;
    }
    // Set only after every group has succeeded, so half-read options never reach the caller.
    result.options = options;
    return result;
}
