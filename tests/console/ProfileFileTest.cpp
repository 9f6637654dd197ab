#include "core/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ProfileFileTest : public ::testing::Test {
protected:
    QString path() const { return dir.path() + QStringLiteral("/test.ini"); }

    void write(const QByteArray& text) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QByteArray contents() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(ProfileFileTest, ReadsSectionsAndKeysWithoutRegardToCase) {
    write("; a comment\r\n"
          "stray=outside any section\r\n"
          "[Config]\r\n"
          "  HomeDir = /home/ann/share  \r\n"
          "Empty=\r\n"
          "Quoted=\"  two blanks each side  \"\r\n"
          "[ Window - Main ]\r\n"
          "Left=12\r\n");
    const ProfileFile ini(path());
    EXPECT_EQ(ini.readString("config", "homedir", "x"), "/home/ann/share");
    EXPECT_EQ(ini.readString("CONFIG", "empty", "x"), "");
    EXPECT_EQ(ini.readString("config", "Quoted", "x"), "  two blanks each side  ");
    EXPECT_EQ(ini.readInteger("window - main", "LEFT", 0), 12);
    EXPECT_EQ(ini.readString("config", "stray", "default"), "default");
    EXPECT_EQ(ini.readString("config", "missing", "default"), "default");
    EXPECT_EQ(ini.readString("nosection", "HomeDir", "default"), "default");
    EXPECT_TRUE(ini.sectionExists("WINDOW - MAIN"));
    EXPECT_FALSE(ini.valueExists("config", "missing"));
}

TEST_F(ProfileFileTest, MissingFileGivesDefaults) {
    const ProfileFile ini(dir.path() + QStringLiteral("/none.ini"));
    EXPECT_EQ(ini.readString("config", "HomeDir", "d"), "d");
    EXPECT_EQ(ini.readInteger("config", "IP_Select", 7), 7);
    EXPECT_TRUE(ini.readBool("config", "TrayIcon", true));
}

TEST_F(ProfileFileTest, ValuesAreCutAt2047Characters) {
    write("[s]\nk=" + QByteArray(3000, 'a') + "\n");
    EXPECT_EQ(ProfileFile(path()).readString("s", "k", "").size(), 2047);
}

TEST_F(ProfileFileTest, IntegerForms) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"0", 0},     {"42", 42},         {"-3", -3}, {"+5", 5},           {"0x1", 1},
        {"0X1f", 31}, {"0xFFFFFFFF", -1}, {"0x", 99}, {"0x-1", 99},        {"0x1g", 99},
        {"abc", 99},  {"12abc", 99},      {"", 99},   {"99999999999", 99}, {"0x100000000", 99},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileFile::parseInteger(QString::fromLatin1(c.text), 99), c.expected) << c.text;
    }
}

TEST_F(ProfileFileTest, BooleansAreIntegersWhereAnyNonZeroIsTrue) {
    write("[access]\nA=1\nB=0\nC=0x1\nD=-7\nE=yes\n");
    const ProfileFile ini(path());
    EXPECT_TRUE(ini.readBool("access", "A", false));
    EXPECT_FALSE(ini.readBool("access", "B", true));
    EXPECT_TRUE(ini.readBool("access", "C", false));
    EXPECT_TRUE(ini.readBool("access", "D", false));
    EXPECT_FALSE(ini.readBool("access", "E", false)); // not a number: the default
    EXPECT_TRUE(ini.readBool("access", "E", true));
}

TEST_F(ProfileFileTest, WritingRewritesOneKeyInPlaceAndKeepsTheRest) {
    write("; kept\n[config]\nHomeDir=/old\nPassword=x\n\n[access]\nUpload=0\n[other]\nZ=1\n");
    ProfileFile ini(path());
    ini.writeString("CONFIG", "homedir", "/new");
    ini.writeBool("access", "Rename", true);    // a new key at the end of its section
    ini.writeInteger("Window - IP", "Left", 5); // a new section at the end of the file
    EXPECT_EQ(contents(), "; kept\n[config]\nhomedir=/new\nPassword=x\n\n[access]\nUpload=0\nRename=1\n"
                          "[other]\nZ=1\n[Window - IP]\nLeft=5\n");
}

TEST_F(ProfileFileTest, ValuesRoundTripExactly) {
    ProfileFile ini(path());
    const QStringList values = {"plain",    " leading", "trailing ", "\"quoted\"",
                                "'single'", "a=b;c",    "ümlaut",    ""};
    for (int i = 0; i < values.size(); ++i)
        ini.writeString("s", QStringLiteral("k%1").arg(i), values[i]);
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(ini.readString("s", QStringLiteral("k%1").arg(i), "?"), values[i])
            << values[i].toStdString();
}

TEST_F(ProfileFileTest, FileIsOwnerOnly) {
    write("[s]\nk=1\n");
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    ProfileFile(path()).writeString("s", "k", "2");
    const QFileDevice::Permissions p = QFile::permissions(path());
    EXPECT_EQ(p & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(ProfileFileTest, WriteFailureSaysUnableToWrite) {
    // A folder in the file's place cannot be replaced by a file (also not by root).
    QDir().mkpath(path());
    ProfileFile ini(path());
    try {
        ini.writeString("s", "k", "v");
        FAIL() << "no error";
    } catch (const ProfileWriteError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Unable to write to ") + path());
    }
}

} // namespace
