// Opening below a folder: the kernel's walk, the component walk and the open by the folder's path
// give the same answers for every kind of link, and none ever opens anything beside the folder.
#include "BeneathFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Below the folder's descriptor (the kernel's walk or the component walk), or by its path.
enum class Walk { Kernel, Components, FolderPath };

class BeneathFolderTest : public ::testing::TestWithParam<Walk> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/beneath-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base = pattern;
        Dir("share");
        Dir("share/sub");
        Dir("share/x");
        Dir("x");
        File("share/x/notes.txt", "inside");
        File("share/sub/inner.txt", "inner");
        File("x/notes.txt", "outside");
        Link("../x/notes.txt", "share/sub/in");         // share/x/notes.txt
        Link("../x/notes.txt", "share/out");            // x/notes.txt, beside the share
        Link("../../x", "share/sub/up");                // climbs out
        Link(base + "/share/x/notes.txt", "share/abs"); // absolute, inside
        Link(base + "/x/notes.txt", "share/absout");    // absolute, outside
        Link("sub", "share/insub");
        Link("loop", "share/loop");
        Link(".", "share/self");
        folderPath = base + "/share";
        folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
    }
    void TearDown() override {
        ::close(folder);
        std::system(("rm -rf '" + base + "'").c_str());
    }
    void Dir(const std::string& p) { ASSERT_EQ(::mkdir((base + "/" + p).c_str(), 0755), 0); }
    void File(const std::string& p, const std::string& text) {
        int fd = ::open((base + "/" + p).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    void Link(const std::string& target, const std::string& p) {
        ASSERT_EQ(::symlink(target.c_str(), (base + "/" + p).c_str()), 0);
    }
    int Open(const std::string& relative, int flags, mode_t mode = 0) {
        switch (GetParam()) {
        case Walk::Kernel:
            return BeneathFolder::Open(folder, relative, flags, mode);
        case Walk::Components:
            return BeneathFolder::OpenByWalking(folder, relative, flags, mode);
        case Walk::FolderPath:
            return BeneathFolder::OpenBelowPath(folderPath, relative, flags, mode);
        }
        return -1;
    }
    // What the path opens to: its text, or the errno of the refusal.
    std::string Read(const std::string& relative) {
        int fd = Open(relative, O_RDONLY);
        if (fd < 0) return "errno " + std::to_string(errno);
        char buffer[64];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        return n < 0 ? "unreadable" : std::string(buffer, static_cast<size_t>(n));
    }

    std::string base;
    std::string folderPath;
    int folder = -1;
};

// Paths that leave the share give EXDEV, whether through a link or through "..", while a loop, a
// missing name and a file used as a folder keep their usual errors.
TEST_P(BeneathFolderTest, FollowsLinksThatStayInsideAndRefusesTheRest) {
    const std::string exdev = "errno " + std::to_string(EXDEV);
    const std::pair<const char*, std::string> cases[] = {
        {"x/notes.txt", "inside"},
        {"sub/in", "inside"},
        {"abs", "inside"},
        {"insub/inner.txt", "inner"},
        {"insub/../x/notes.txt", "inside"}, // ".." after a link: the parent of its target
        {"self/self/x/notes.txt", "inside"},
        {"./sub/./in", "inside"},
        {"out", exdev},
        {"absout", exdev},
        {"sub/up/notes.txt", exdev},
        {"../x/notes.txt", exdev},
        {"sub/../../x/notes.txt", exdev},
        {"loop", "errno " + std::to_string(ELOOP)},
        {"missing", "errno " + std::to_string(ENOENT)},
        {"x/notes.txt/more", "errno " + std::to_string(ENOTDIR)},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(Read(path), expected) << path;
}

TEST_P(BeneathFolderTest, CreatesOnlyInside) {
    // A new file through a link that leads out is never created, nor one named beside the folder.
    EXPECT_LT(Open("sub/up/created.txt", O_WRONLY | O_CREAT, 0644), 0);
    EXPECT_LT(Open("../created.txt", O_WRONLY | O_CREAT, 0644), 0);
    Link("../x/new.txt", "share/dangling"); // leads to base/x/new.txt
    EXPECT_LT(Open("dangling", O_WRONLY | O_CREAT, 0644), 0);
    struct stat st {};
    EXPECT_NE(::stat((base + "/x/created.txt").c_str(), &st), 0);
    EXPECT_NE(::stat((base + "/created.txt").c_str(), &st), 0);
    EXPECT_NE(::stat((base + "/x/new.txt").c_str(), &st), 0);
    // O_EXCL never follows a link, and a plain new name inside is made.
    EXPECT_LT(Open("sub/in", O_WRONLY | O_CREAT | O_EXCL, 0644), 0);
    int fd = Open("sub/made.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(::stat((base + "/share/sub/made.txt").c_str(), &st), 0);
}

TEST_P(BeneathFolderTest, ParentOfTheLastComponent) {
    auto parent = BeneathFolder::OpenParent(folder, "insub/inner.txt");
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->name, "inner.txt");
    struct stat st {};
    EXPECT_EQ(::fstatat(parent->dir.Get(), "inner.txt", &st, 0), 0);
    EXPECT_TRUE(BeneathFolder::OpenParent(folder, "out")) << "the link itself is an entry inside";
    EXPECT_FALSE(BeneathFolder::OpenParent(folder, "sub/up/notes.txt"));
    EXPECT_FALSE(BeneathFolder::OpenParent(folder, "sub/.."));
    EXPECT_FALSE(BeneathFolder::OpenParent(folder, "."));
}

TEST_P(BeneathFolderTest, AFolderReachedThroughALinkKeepsItsEntriesInside) {
    // The folder's own path passes a link: its entries are still found, and the way out still shut.
    Link("share", "shared-link");
    folderPath = base + "/shared-link";
    ::close(folder);
    folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(Read("x/notes.txt"), "inside");
    EXPECT_EQ(Read("sub/in"), "inside");
    EXPECT_EQ(Read("out"), "errno " + std::to_string(EXDEV));
}

INSTANTIATE_TEST_SUITE_P(Walks, BeneathFolderTest,
                         ::testing::Values(Walk::Kernel, Walk::Components, Walk::FolderPath),
                         [](const ::testing::TestParamInfo<Walk>& i) {
                             switch (i.param) {
                             case Walk::Kernel:
                                 return "Kernel";
                             case Walk::Components:
                                 return "Components";
                             case Walk::FolderPath:
                                 return "FolderPath";
                             }
                             return "";
                         });

} // namespace
