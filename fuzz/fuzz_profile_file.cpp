// The settings file reader: any bytes as Brindle.ini, read as the program reads it (every key of
// the main window and of a window place, strings, integers, flags, the sealed password opened
// with a real key), then one key rewritten as saving does.
//
// Checked: nothing crashes; a value read is never longer than 2047 characters; the rewritten key
// reads back as written (line ends as blanks, cut to 2047 characters); every other key read before
// the write reads the same after it; and the file stays owner-only.
//
// Input: byte 0 chooses the key to rewrite, byte 1 the length of the new value that follows; the
// rest is the file.
#include "core/PasswordStore.h"
#include "core/ProfileFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

const std::pair<const char*, const char*> kKeys[] = {
    {"config", "HomeDir"},      {"config", "Password"},     {"config", "From"},
    {"config", "To"},           {"config", "Address"},      {"config", "IP_Select"},
    {"config", "IP_Address"},   {"config", "FTP_Select"},   {"config", "FTPPort"},
    {"config", "FTPMax"},       {"config", "PASVRange"},    {"config", "TrayIcon"},
    {"access", "CreateDir"},    {"access", "DeleteDir"},    {"access", "Upload"},
    {"access", "DeleteFiles"},  {"access", "Rename"},       {"Window - Main", "Left"},
    {"Window - Main", "Top"},   {"Window - Main", "Width"}, {"Window - Main", "Height"},
    {"Window - Main", "State"}, {"CONFIG", " homedir "},
};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

[[noreturn]] void Fail(const char* what, int key) {
    std::fprintf(stderr, "profile file: %s (key %s/%s)\n", what, kKeys[key].first, kKeys[key].second);
    std::abort();
}

struct Fixture {
    QTemporaryDir dir;
    QString iniPath = dir.filePath(QStringLiteral("Brindle.ini"));
    PasswordStore passwords{dir.filePath(QStringLiteral("Brindle.key"))};
    QString sealed;

    Fixture() {
        PasswordStore::setCredentialStoreEnabled(false);
        sealed = passwords.seal(QStringLiteral("secret"));
        if (passwords.open(sealed) != QStringLiteral("secret")) std::abort();
    }
};

QString Sec(int i) {
    return QString::fromUtf8(kKeys[i].first);
}
QString Key(int i) {
    return QString::fromUtf8(kKeys[i].second);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    if (size < 2) return 0;
    const int target = data[0] % kKeyCount;
    const size_t valueLength = std::min<size_t>(data[1], size - 2);
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), valueLength);
    {
        QFile file(f.iniPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(reinterpret_cast<const char*>(data + 2 + valueLength),
                   static_cast<qint64>(size - 2 - valueLength));
    }

    ProfileFile ini(f.iniPath);
    (void)ini.sectionExists(QStringLiteral("Window - Main"));
    (void)ini.readBool(QStringLiteral("access"), QStringLiteral("Upload"), true);
    std::vector<QString> before(kKeyCount);
    for (size_t i = 0; i < kKeyCount; ++i) {
        const int k = static_cast<int>(i);
        before[i] = ini.readString(Sec(k), Key(k), QStringLiteral("<none>"));
        if (before[i].size() > ProfileFile::MaxValueLength) Fail("value longer than the limit", k);
        // The integer rule on the value just read (what readInteger and readBool apply).
        (void)ProfileFile::parseInteger(before[i], -7);
        if (i == 1 && ini.valueExists(Sec(k), Key(k))) (void)f.passwords.open(before[i]);
    }

    ini.writeString(Sec(target), Key(target), value);
    QString expected = value;
    expected.replace(u'\r', u' ').replace(u'\n', u' ');
    expected = expected.left(ProfileFile::MaxValueLength);
    if (ini.readString(Sec(target), Key(target), QStringLiteral("<none>")) != expected)
        Fail("rewritten key does not read back", target);
    for (size_t i = 0; i < kKeyCount; ++i) {
        const int k = static_cast<int>(i);
        if (Sec(k).trimmed().compare(Sec(target).trimmed(), Qt::CaseInsensitive) == 0 &&
            Key(k).trimmed().compare(Key(target).trimmed(), Qt::CaseInsensitive) == 0)
            continue;
        if (ini.readString(Sec(k), Key(k), QStringLiteral("<none>")) != before[i])
            Fail("another key changed", k);
    }
    if (QFile::permissions(f.iniPath) & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        Fail("file readable by others", target);
    return 0;
}
