#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

// Raised when a key cannot be written; the message is "Unable to write to <file>".
class ProfileWriteError : public std::runtime_error {
public:
    explicit ProfileWriteError(const QString& fileName);
};

// A settings file in the Windows profile format:
//
//   [section]
//   key=value
//
// Section and key names are matched without regard to letter case; values are read with
// surrounding blanks removed (a value written with blanks at its edges is kept inside double
// quotes, which reading removes again) and cut to 2047 characters. Every read looks at the
// file as it is on disk now, and every write rewrites the one key in place (or adds it at the
// end of its section, or adds the section at the end of the file), keeping the rest of the file
// as it was. The file is written owner-only (0600).
class ProfileFile {
public:
    static constexpr int MaxValueLength = 2047;

    explicit ProfileFile(QString fileName);

    const QString& fileName() const { return fileName_; }

    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal text, or hexadecimal after "0x"/"0X"; anything else (or no key) gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // Read as an integer; any non-zero number is true.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;

    // Each throws ProfileWriteError when the file cannot be written.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    // The integer rule on its own: the parsed number, or the default.
    static int parseInteger(const QString& text, int defaultValue);

private:
    QStringList readLines() const;
    // Index of the section's header line, or -1.
    static int findSection(const QStringList& lines, const QString& section);
    // Index of the key's line within the section starting below `header`, or -1.
    static int findKey(const QStringList& lines, int header, const QString& key);
    bool findValue(const QString& section, const QString& key, QString* value) const;

    QString fileName_;
};
