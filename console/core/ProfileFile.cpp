/*
 * Reads and edits a settings file as a list of text lines, keeping only its name between calls.
 * Value lookups load the lines, find the section header and then the key below it, and the typed
 * readers convert the text found. writeString() uses the same lookup, changes or adds an entry in
 * the list and replaces the whole file; the typed writers go through it. Other lines keep their
 * text, but line ends are written as a plain newline.
 */
#include "core/ProfileFile.h"

#include <QFile>
#include <QSaveFile>
#include <cctype>
#include <limits>

ProfileWriteError::ProfileWriteError(const QString& fileName)
    : std::runtime_error(QStringLiteral("Unable to write to %1").arg(fileName).toStdString()) {}

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Two characters are needed, so that a lone quote does not count as both ends.
bool isQuoted(const QString& text) {
    return text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front();
}

// The section name of a header line ("[name]"), or a null string when the line is no header.
QString headerName(const QString& line) {
    const QString trimmed = trimBlanks(line);
    if (!trimmed.startsWith(u'[')) return {};
    const qsizetype close = trimmed.indexOf(u']');
    return trimBlanks(trimmed.mid(1, close < 0 ? -1 : close - 1));
}

bool isHeader(const QString& line) {
    return trimBlanks(line).startsWith(u'[');
}

bool isComment(const QString& line) {
    return trimBlanks(line).startsWith(u';');
}

// Splits "key=value" into its parts; false for lines without '='.
bool splitEntry(const QString& line, QString* key, QString* value) {
    if (isComment(line) || isHeader(line)) return false;
    // Splits at the first equals sign, so a=b=c is the key a with the value b=c.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) return false;
    *key = trimBlanks(line.left(eq));
    if (value) *value = trimBlanks(line.mid(eq + 1));
    return true;
}

QString encodeValue(QString value) {
    // Line breaks go first, since an entry has one line and a break at the edge turns into a blank
    // that needs quotes. A value that already looks quoted gets a second pair, because reading
    // strips one.
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    const bool blankEdge = !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()));
    if (blankEdge || isQuoted(value)) return u'"' + value + u'"';
    return value;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

ProfileFile::ProfileFile(QString fileName) : fileName_(std::move(fileName)) {}

QStringList ProfileFile::readLines() const {
    QFile file(fileName_);
    // A file that cannot be opened reads as no lines, so lookups end in their defaults.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(file.readAll());
    text.remove(u'\r');
    QStringList lines = text.split(u'\n');
    // The final newline leaves an empty last piece; if it were kept, every write would add a blank
    // line.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

int ProfileFile::findSection(const QStringList& lines, const QString& section) {
    const QString wanted = trimBlanks(section);
    for (int i = 0; i < lines.size(); ++i) {
        if (isHeader(lines[i]) && sameName(headerName(lines[i]), wanted)) return i;
    }
    return -1;
}

// The search ends at the next header, and of two equal keys the first one counts.
int ProfileFile::findKey(const QStringList& lines, int header, const QString& key) {
    const QString wanted = trimBlanks(key);
    for (int i = header + 1; i < lines.size() && !isHeader(lines[i]); ++i) {
        QString name;
        if (splitEntry(lines[i], &name, nullptr) && sameName(name, wanted)) return i;
    }
    return -1;
}

bool ProfileFile::findValue(const QString& section, const QString& key, QString* value) const {
    const QStringList lines = readLines();
    const int header = findSection(lines, section);
    if (header < 0) return false;
    const int line = findKey(lines, header, key);
    if (line < 0) return false;
    QString name;
    splitEntry(lines[line], &name, value);
    // Quotes come off before the cut, so they do not count toward the limit.
    if (isQuoted(*value)) *value = value->mid(1, value->size() - 2);
    *value = value->left(MaxValueLength);
    return true;
}

QString ProfileFile::readString(const QString& section, const QString& key,
                                const QString& defaultValue) const {
    QString value;
    // A key with an empty value is found, so it gives empty text and not the default.
    return findValue(section, key, &value) ? value : defaultValue;
}

int ProfileFile::parseInteger(const QString& text, int defaultValue) {
    bool ok = false;
    if (text.size() > 2 && (text.startsWith(u"0x") || text.startsWith(u"0X"))) {
        const QString digits = text.mid(2);
        // Each digit is checked because toULongLong() would also take a sign or leading spaces; a
        // non-ASCII character is tested as 'g', which fails.
        for (QChar c : digits) {
            if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'g')) return defaultValue;
        }
        const qulonglong value = digits.toULongLong(&ok, 16);
        if (!ok || value > std::numeric_limits<quint32>::max()) return defaultValue;
        // The upper half of the range wraps to negative numbers: 0xFFFFFFFF gives -1, while
        // 0x100000000 has already given the default.
        return static_cast<int>(static_cast<quint32>(value));
    }
    const int value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

int ProfileFile::readInteger(const QString& section, const QString& key, int defaultValue) const {
    QString value;
    if (!findValue(section, key, &value)) return defaultValue;
    return parseInteger(value, defaultValue);
}

// Text such as "true" is not a number and gives the default.
bool ProfileFile::readBool(const QString& section, const QString& key, bool defaultValue) const {
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool ProfileFile::sectionExists(const QString& section) const {
    return findSection(readLines(), section) >= 0;
}

bool ProfileFile::valueExists(const QString& section, const QString& key) const {
    QString value;
    return findValue(section, key, &value);
}

void ProfileFile::writeString(const QString& section, const QString& key, const QString& value) {
    QStringList lines = readLines();
    const QString entry = trimBlanks(key) + u'=' + encodeValue(value);
    const int header = findSection(lines, section);
    if (header < 0) {
        lines << u'[' + trimBlanks(section) + u']' << entry;
    } else if (const int line = findKey(lines, header, key); line >= 0) {
        lines[line] = entry;
    } else {
        // After the section's last non-empty line.
        int last = header;
        // With the header at 0, an entry at 1, a blank line at 2 and the next header at 3, last
        // becomes 1 and the new entry goes in at 2, so the blank line still parts the sections.
        for (int i = header + 1; i < lines.size() && !isHeader(lines[i]); ++i) {
            if (!trimBlanks(lines[i]).isEmpty()) last = i;
        }
        lines.insert(last + 1, entry);
    }

    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure before
    // that leaves the old file whole. Permissions are set before the commit, so the new content
    // does not appear under its name with wider access.
    QSaveFile file(fileName_);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        const QByteArray bytes = (lines.join(u'\n') + u'\n').toUtf8();
        ok = file.write(bytes) == bytes.size();
        ok = ok && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ok = ok && file.commit();
    }
    if (!ok) {
        file.cancelWriting();
        throw ProfileWriteError(fileName_);
    }
}

void ProfileFile::writeInteger(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void ProfileFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
