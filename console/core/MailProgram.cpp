/*
 * Finds which program answers mailto: links: xdg-mime gives a desktop entry id, the id is looked
 * up in the application folders, and the entry's text gives the name and kind. Find() drives this
 * order, and FromDesktopEntry() decides from the text alone, without touching the disk or the
 * desktop. A query that fails leaves the kind Unknown, while an empty answer, an entry that is not
 * found or a hidden one gives None.
 */
#include "core/MailProgram.h"

#include "core/LogLines.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

namespace {

constexpr int kQueryTimeoutMs = 1000;
constexpr qint64 kLargestEntry = 256 * 1024;

// The places a desktop entry id is looked up in, in order: the user's data folder, then the
// system's (the desktop's own search path).
QStringList applicationFolders() {
    // An XDG variable that is unset or empty falls back to its default. The user's folder must
    // stay first, because readEntry() stops at the first hit and so lets a user's entry override
    // the system's.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString home = env.value(QStringLiteral("XDG_DATA_HOME"));
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    QString system = env.value(QStringLiteral("XDG_DATA_DIRS"));
    if (system.isEmpty()) system = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders{home + QStringLiteral("/applications")};
    for (const QString& dir : system.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    return folders;
}

// The entry's text, or empty when no folder holds it. An id "vendor-app.desktop" may also name
// "vendor/app.desktop".
QString readEntry(const QString& desktopId) {
    // The id becomes part of a path, so one with a slash or a leading dot is not looked up.
    if (desktopId.contains(QLatin1Char('/')) || desktopId.startsWith(QLatin1Char('.'))) return QString();
    QStringList names{desktopId};
    // Only the first hyphen is replaced: "vendor-my-app.desktop" is also tried as
    // "vendor/my-app.desktop".
    if (const qsizetype dash = desktopId.indexOf(QLatin1Char('-')); dash > 0)
        names << QString(desktopId).replace(dash, 1, QLatin1Char('/'));
    for (const QString& folder : applicationFolders())
        for (const QString& name : names) {
            QFile file(folder + QLatin1Char('/') + name);
            // A missing file has size 0, passes the size test and fails at open(), so the next
            // candidate is tried.
            if (file.size() > kLargestEntry || !file.open(QIODevice::ReadOnly)) continue;
            return QString::fromUtf8(file.readAll());
        }
    return QString();
}

} // namespace

MailProgram MailProgram::FromDesktopEntry(const QString& desktopId, const QString& entryText) {
    MailProgram program;
    program.desktopFile = desktopId;
    if (entryText.isEmpty()) {
        program.kind = Kind::None; // named by a stale setting: nothing would open
        return program;
    }
    bool inMainGroup = false;
    QStringList categories;
    bool hidden = false;
    for (const QString& rawLine : entryText.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        // Other groups, such as actions with a Name of their own, must not overwrite the main
        // group's values.
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // The whole key is compared, so a translated "Name[de]" is ignored.
        if (key == QStringLiteral("Name"))
            program.name = LogLines::Printable(value.toStdString());
        else if (key == QStringLiteral("Categories"))
            categories = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        else if (key == QStringLiteral("Hidden"))
            hidden = value == QStringLiteral("true");
    }
    // Hidden outranks the categories. A program with both WebBrowser and Email counts as Mail, as
    // does one without categories.
    if (hidden)
        program.kind = Kind::None;
    else if (categories.contains(QStringLiteral("WebBrowser")) &&
             !categories.contains(QStringLiteral("Email")))
        program.kind = Kind::Browser;
    else
        program.kind = Kind::Mail;
    return program;
}

MailProgram MailProgram::Find() {
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) return {};
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("x-scheme-handler/mailto")});
    // A failed start, a timeout and a crash all end here as Unknown; the kill and second wait are
    // for a process still running when `query` is destroyed.
    if (!query.waitForFinished(kQueryTimeoutMs) || query.exitStatus() != QProcess::NormalExit ||
        query.exitCode() != 0) {
        query.kill();
        query.waitForFinished(kQueryTimeoutMs);
        return {};
    }
    const QString desktopId = QString::fromUtf8(query.readAllStandardOutput()).trimmed().section(u'\n', 0, 0);
    if (desktopId.isEmpty()) {
        MailProgram none;
        none.kind = Kind::None;
        return none;
    }
    return FromDesktopEntry(desktopId, readEntry(desktopId));
}
