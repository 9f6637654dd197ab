/*
 * Checks the file layer and the UTC time text against a real temporary directory, so results come
 * from the operating system and not from a mock. Each test gets its own directory from the
 * fixture. Files are set up and read back through native paths, while the calls under test take
 * backslash paths built on `root`, so a fault in the path translation also shows up here. Apart
 * from the time functions, the calls receive `root` a second time as their last argument. The last
 * test needs no files and checks the number and time formatting alone.
 */
#include "FileSystem.h"
#include "NativePath.h"
#include "UtcTimeText.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

class FileSystemTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::string root; // engine form, with a closing backslash

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // The closing backslash lets tests append a bare name, as in root + "f.txt", and get a
        // complete engine path.
        root = NativePath::ToEngine(tmp.path().toStdString()) + "\\";
    }
    std::string Native(const std::string& name) const { return tmp.path().toStdString() + "/" + name; }
    // ASSERT_NE can be used here only because the function returns void; it leaves this helper,
    // not the calling test.
    void Write(const std::string& name, const std::string& bytes) const {
        FILE* f = std::fopen(Native(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // A file that can't be opened gives "<missing>", which keeps it distinct from an empty file,
    // which gives "".
    std::string Read(const std::string& name) const {
        std::string s;
        FILE* f = std::fopen(Native(name).c_str(), "rb");
        if (!f) return "<missing>";
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
        return s;
    }
};

TEST_F(FileSystemTest, StatSizesAndKinds) {
    Write("f.txt", "hello");
    Write("empty", "");
    ASSERT_EQ(::mkdir(Native("sub").c_str(), 0755), 0);
    EXPECT_EQ(FileSystem::FileSizeOf(root + "f.txt", root), 5);
    EXPECT_EQ(FileSystem::FileSizeOf(root + "empty", root), 0);
    // Zero is a valid size, so directories, missing files and paths outside the root are told
    // apart from an empty file by -1.
    EXPECT_EQ(FileSystem::FileSizeOf(root + "sub", root), -1);
    EXPECT_EQ(FileSystem::FileSizeOf(root + "missing", root), -1);
    EXPECT_EQ(FileSystem::FileSizeOf("D:\\f.txt", root), -1);
    EXPECT_TRUE(FileSystem::FileExists(root + "f.txt", root));
    EXPECT_FALSE(FileSystem::FileExists(root + "sub", root));
    EXPECT_TRUE(FileSystem::DirEntryExists(root + "sub", root));
    EXPECT_TRUE(FileSystem::DirEntryExists(root + "f.txt", root));
    EXPECT_FALSE(FileSystem::DirEntryExists(root + "nothing", root));
    EXPECT_TRUE(FileSystem::DirectoryExists(root + "sub\\", root));
    auto e = FileSystem::Stat(root + "f.txt", root);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "f.txt");
    EXPECT_FALSE(e->readOnly);
    EXPECT_FALSE(e->hidden);
    ::chmod(Native("f.txt").c_str(), 0444);
    // Stat runs again after the chmod, so a result kept from the first call would fail here.
    EXPECT_TRUE(FileSystem::Stat(root + "f.txt", root)->readOnly);
}

TEST_F(FileSystemTest, SparseFileOver4GiBHasItsFullSize) {
    int fd = ::open(Native("big").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data. The size is 5368709123 bytes; cut to 32 bits
    // it would read 1073741827.
    ASSERT_EQ(::ftruncate(fd, 5LL * 1024 * 1024 * 1024 + 3), 0);
    ::close(fd);
    EXPECT_EQ(FileSystem::FileSizeOf(root + "big", root), 5LL * 1024 * 1024 * 1024 + 3);
}

TEST_F(FileSystemTest, RenameNeverReplaces) {
    Write("a", "A");
    Write("b", "B");
    EXPECT_FALSE(FileSystem::RenameNoReplace(root + "a", root + "b", root));
    EXPECT_EQ(Read("a"), "A");
    EXPECT_EQ(Read("b"), "B");
    ASSERT_EQ(::mkdir(Native("d").c_str(), 0755), 0);
    // An existing directory as the target is a refusal too; the file is not moved into it.
    EXPECT_FALSE(FileSystem::RenameNoReplace(root + "a", root + "d", root));
    EXPECT_TRUE(FileSystem::RenameNoReplace(root + "a", root + "d\\moved", root));
    EXPECT_EQ(Read("d/moved"), "A");
    EXPECT_EQ(Read("a"), "<missing>");
    // The source moved away above, so this fails even though the target name is free.
    EXPECT_FALSE(FileSystem::RenameNoReplace(root + "a", root + "c", root));
}

TEST_F(FileSystemTest, DirectoriesAndFiles) {
    EXPECT_TRUE(FileSystem::MakeDir(root + "new", root));
    EXPECT_FALSE(FileSystem::MakeDir(root + "new", root));
    EXPECT_FALSE(FileSystem::MakeDir(root + "no\\parent", root));
    Write("new/f", "x");
    // A directory that still holds a file stays; the same call succeeds at the end, once the file
    // is gone.
    EXPECT_FALSE(FileSystem::RemoveDir(root + "new", root));
    EXPECT_FALSE(FileSystem::RemoveDir(root + "new\\f", root));
    EXPECT_TRUE(FileSystem::RemoveFile(root + "new\\f", root));
    EXPECT_FALSE(FileSystem::RemoveFile(root + "new\\f", root));
    EXPECT_TRUE(FileSystem::RemoveDir(root + "new", root));
}

TEST_F(FileSystemTest, UniqueFileIsCreatedExclusively) {
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto path = FileSystem::CreateUniqueFile(root, "FTP", false, root);
        ASSERT_TRUE(path);
        ASSERT_EQ(path->rfind(root + "FTP", 0), 0u) << *path;
        ASSERT_EQ(path->substr(path->size() - 4), ".tmp");
        // Cuts out the part between "FTP" (3) and ".tmp" (4), hence the 7: an 11-character name
        // such as FTP1A2B.tmp leaves 4 digits.
        std::string hex = path->substr(root.size() + 3, path->size() - root.size() - 7);
        EXPECT_GE(hex.size(), 1u);
        EXPECT_LE(hex.size(), 4u);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
        EXPECT_EQ(FileSystem::FileSizeOf(*path, root), 0);
        names.push_back(*path);
    }
    std::sort(names.begin(), names.end());
    // std::unique only finds neighbouring duplicates, so the sort must come first; an unchanged
    // end means all names differ.
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    EXPECT_FALSE(FileSystem::CreateUniqueFile(root + "missing\\", "FTP", false, root));
}

TEST_F(FileSystemTest, ReadDirectoryInOnePass) {
    Write("one", "1");
    Write("two", "22");
    ASSERT_EQ(::mkdir(Native("dir").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("nowhere", Native("dangling").c_str()), 0);
    std::vector<FileSystem::Entry> entries;
    ASSERT_TRUE(FileSystem::ReadDirectory(root, entries, root));
    std::vector<std::string> names;
    for (auto& e : entries)
        names.push_back(e.name + (e.isDir ? "/" : "") + ":" + std::to_string(e.size));
    std::sort(names.begin(), names.end());
    // The dangling link has size 7, the length of its target text "nowhere", so links are not
    // followed. "../" sorts before "./" because '.' is less than '/'.
    EXPECT_EQ(names, (std::vector<std::string>{"../:0", "./:0", "dangling:7", "dir/:0", "one:1", "two:2"}));
    EXPECT_FALSE(FileSystem::ReadDirectory(root + "missing", entries, root));

    // The names alone: the same set, links that lead nowhere included.
    std::vector<std::string> only;
    ASSERT_TRUE(FileSystem::ReadDirectoryNames(root, only, root));
    std::sort(only.begin(), only.end());
    EXPECT_EQ(only, (std::vector<std::string>{".", "..", "dangling", "dir", "one", "two"}));
    EXPECT_FALSE(FileSystem::ReadDirectoryNames(root + "missing", only, root));
}

TEST_F(FileSystemTest, UtcTimeTextOfAFile) {
    Write("f", "x");
    // 2021-03-05 13:03:09 UTC: odd seconds are rounded down
    struct timeval times[2] = {{1614949389, 0}, {1614949389, 0}};
    ASSERT_EQ(::utimes(Native("f").c_str(), times), 0);
    EXPECT_EQ(FileUtcTimeText(root + "f"), "20210305130308.000");
    ASSERT_EQ(::mkdir(Native("d").c_str(), 0755), 0);
    EXPECT_EQ(FileUtcTimeText(root + "d"), "");
    EXPECT_EQ(FileUtcTimeText(root + "d\\"), "");
    EXPECT_EQ(FileUtcTimeText(root + "missing"), "");
}

TEST(UtcTimeText, Pieces) {
    EXPECT_EQ(PadNumber(7, 2), "07");
    // The width is a minimum: longer numbers are not cut.
    EXPECT_EQ(PadNumber(2021, 2), "2021");
    EXPECT_EQ(PadNumber(0, 3), "000");
    EXPECT_EQ(UtcTimeText(0), "19700101000000.000");
    EXPECT_EQ(UtcTimeText(951782399), "20000228235958.000"); // ...:59 rounds down
    EXPECT_EQ(UtcTimeText(951868800), "20000301000000.000"); // leap year
    EXPECT_EQ(UtcTimeText(4102444800), "21000101000000.000");
    // Rounding goes towards the past: -1 becomes -2. Dividing by two with truncation would give 0
    // and land in 1970.
    EXPECT_EQ(UtcTimeText(-1), "19691231235958.000");
}

} // namespace
