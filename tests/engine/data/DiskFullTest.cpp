// An upload that fills the disk: a small tmpfs mounted below the home folder for the test.
#include "DataTestFixture.h"
#include "EventPump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

struct FullCase {
    const char* command; // uploads to full/target
    const char* before;  // contents of full/target before the upload, or nullptr for none
};

// A new file, a replaced file and an extended file; Combine runs each in passive and in active
// mode.
const FullCase kFullCases[] = {{"STOR", nullptr}, {"STOR", "old contents"}, {"APPE", "head "}};

class DiskFullTest : public DataFixture, public ::testing::WithParamInterface<std::tuple<FullCase, bool>> {
protected:
    void SetUp() override {
        DataFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        FMount = Native("full");
        ASSERT_EQ(::mkdir(FMount.c_str(), 0755), 0);
        if (::mount("brindle-test", FMount.c_str(), "tmpfs", 0, "size=256k") != 0) {
            // Saved at once, because later calls may overwrite errno before the message is built.
            int err = errno;
            // TearDown runs even after a skip; an empty path tells it that nothing was mounted.
            FMount.clear();
            GTEST_SKIP() << "cannot mount a 256 KiB tmpfs for the disk-full test (needs root or "
                            "CAP_SYS_ADMIN and mount rights): "
                         << std::strerror(err);
        }
    }
    void TearDown() override {
        // MNT_DETACH takes the mount out of the tree even if a file on it is still open.
        if (!FMount.empty()) ::umount2(FMount.c_str(), MNT_DETACH);
    }
    bool Passive() const { return std::get<1>(GetParam()); }
    std::string FMount;
};

INSTANTIATE_TEST_SUITE_P(Cases, DiskFullTest,
                         ::testing::Combine(::testing::ValuesIn(kFullCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<FullCase, bool>>& i) {
                             // Builds names such as STORExistingPassive; gtest needs them unique
                             // and free of punctuation.
                             const FullCase& c = std::get<0>(i.param);
                             return std::string(c.command) + (c.before ? "Existing" : "New") +
                                    (std::get<1>(i.param) ? "Passive" : "Active");
                         });

TEST_P(DiskFullTest, WriteErrorEndsTheUploadAndKeepsTheBytesWritten) {
    const FullCase& c = std::get<0>(GetParam());
    // SetUp has already mounted the tmpfs, so this file lands on the small file system and not in
    // the folder beneath it.
    if (c.before) WriteFile("full/target", c.before);
    const std::string sent = Pattern(1 << 20, 7); // four times what the file system holds
    DataPeer peer;
    std::string prepared = Prepare(peer, Passive());
    std::string first = Ctl.Cmd(std::string(c.command) + " full/target");
    ASSERT_EQ(first.rfind("150 ", 0), 0u) << first;
    ASSERT_TRUE(peer.Open(Passive(), prepared));
    peer.SendAll(sent); // fails once the server has given up and closed the connection
    peer.Close();
    // The write error arrives as a 426. The NOOP after it would read any second closing reply in
    // place of its own, and so expose it.
    EXPECT_EQ(Ctl.ReadLine(), "426 Connection closed; Stream write error.");
    EXPECT_EQ(Ctl.Cmd("NOOP"), "200 Ok. Parameter was ''.") << "one closing reply, and the server goes on";

    std::string kept = ReadFile("full/target");
    // Only APPE keeps what was there. For STOR the head is empty, so the comparison below also
    // proves that "old contents" is gone. The APPE case has a non-null before, which this
    // conversion relies on.
    std::string head = std::string(c.command) == "APPE" ? c.before : "";
    ASSERT_GT(kept.size(), head.size() + 4096) << "the bytes that fitted are written";
    EXPECT_LT(kept.size(), head.size() + sent.size());
    EXPECT_EQ(kept.substr(0, head.size()), head);
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes of
    // binary data.
    EXPECT_TRUE(kept.substr(head.size()) == sent.substr(0, kept.size() - head.size()))
        << "what was written is the start of the upload, unchanged";
    // After the closing reply the server must hold neither the stream nor an open file, despite
    // the failed write.
    EXPECT_FALSE(ServerClient().DataStream);
    EXPECT_FALSE(ServerClient().HasOpenedFile);
}

} // namespace
