/*
 * Seals passwords with a key kept in a file and opens them again, often through a new store on the
 * same path, as a later run of the program would. Sealing makes the key file if there is none.
 * Text or a key that cannot be read gives an empty password, while a key that cannot be written is
 * an exception. The fixture's temporary folder keeps the tests' keys apart.
 */
#include "core/PasswordStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Needs both halves: no right for group or others, and read and write for the owner. Mode 0600
// passes and 0640 fails; a missing file has no rights at all and fails too.
bool isOwnerOnly(const QString& path) {
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions p = QFile::permissions(path);
    return (p & others) == 0 && p.testFlag(QFileDevice::ReadOwner) && p.testFlag(QFileDevice::WriteOwner);
}

class PasswordStoreTest : public ::testing::Test {
protected:
    QString keyFile() const { return dir.path() + QStringLiteral("/Brindle.key"); }
    QTemporaryDir dir;
};

TEST_F(PasswordStoreTest, ReadsBackExactlyWhatItSealed) {
    const QStringList passwords = {"secret", " blanks at the edges ", "ümlaut=;[x]", QString(500, u'p'), "a"};
    PasswordStore writer(keyFile());
    for (const QString& password : passwords) {
        const QString stored = writer.seal(password);
        EXPECT_TRUE(PasswordStore::isSealed(stored));
        // (A short text may turn up in any base64 by chance.)
        if (password.size() > 3) {
            EXPECT_FALSE(stored.contains(password)) << stored.toStdString();
        }
        EXPECT_FALSE(stored.contains(u'\n'));
        // A later run: a new store finds the key again.
        PasswordStore reader(keyFile());
        EXPECT_EQ(reader.open(stored), password);
    }
}

TEST_F(PasswordStoreTest, SealingTwiceGivesDifferentText) {
    PasswordStore store(keyFile());
    EXPECT_NE(store.seal("same"), store.seal("same"));
}

TEST_F(PasswordStoreTest, KeyFileIsOwnerOnly) {
    PasswordStore(keyFile()).seal("x");
    ASSERT_TRUE(QFile::exists(keyFile()));
    EXPECT_TRUE(isOwnerOnly(keyFile()));
}

TEST_F(PasswordStoreTest, EmptyPasswordIsStoredAsEmptyText) {
    PasswordStore store(keyFile());
    EXPECT_EQ(store.seal(""), "");
    EXPECT_EQ(store.open(""), "");
    // An empty password needs no key, so neither call may leave a key file behind.
    EXPECT_FALSE(QFile::exists(keyFile()));
}

TEST_F(PasswordStoreTest, UnreadableTextOrKeyGivesEmptyPassword) {
    const QString stored = PasswordStore(keyFile()).seal("secret");

    // Damaged or foreign text.
    PasswordStore same(keyFile());
    EXPECT_EQ(same.open("secret"), "");
    EXPECT_EQ(same.open("sb1:not base64 !"), "");
    EXPECT_EQ(same.open("sb1:"), "");
    QString flipped = stored;
    const qsizetype middle = flipped.size() / 2;
    // A becomes B and anything else becomes A, so the text surely changes while its length and
    // alphabet stay valid. Only a check of the content can notice the damage.
    flipped[middle] = flipped[middle] == u'A' ? u'B' : u'A';
    EXPECT_EQ(same.open(flipped), "");

    // Another key.
    QTemporaryDir other;
    PasswordStore(other.path() + "/Brindle.key").seal("other");
    ASSERT_TRUE(QFile::remove(keyFile()));
    ASSERT_TRUE(QFile::copy(other.path() + "/Brindle.key", keyFile()));
    EXPECT_EQ(PasswordStore(keyFile()).open(stored), "");

    // A damaged key file, then none at all.
    QFile file(keyFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("garbage\n");
    file.close();
    EXPECT_EQ(PasswordStore(keyFile()).open(stored), "");
    ASSERT_TRUE(QFile::remove(keyFile()));
    EXPECT_EQ(PasswordStore(keyFile()).open(stored), "");
}

TEST_F(PasswordStoreTest, KeyThatCannotBeKeptIsAnError) {
    // The parent folders do not exist, so the key file cannot be made. seal must throw here,
    // because text sealed with a lost key could never be opened again.
    PasswordStore store(dir.path() + QStringLiteral("/no/such/folder/Brindle.key"));
    EXPECT_THROW(store.seal("secret"), std::runtime_error);
}

} // namespace
