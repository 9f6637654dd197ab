// DELE, SIZE, RNFR, RNTO, MKD/XMKD, RMD/XRMD and MDTM over a real control connection.
#include "DataTestFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

class FileCommandsTest : public DataFixture {
protected:
    // The base comes first, since the files go into its home. The layout gives one of each kind: a
    // file of 5 bytes, an empty file, an empty folder and a folder with a file in it.
    void SetUp() override {
        DataFixture::SetUp();
        WriteFile("f.txt", "hello");
        WriteFile("empty", "");
        ::mkdir(Native("dir").c_str(), 0755);
        ::mkdir(Native("full").c_str(), 0755);
        WriteFile("full/x", "x");
    }
    // Replies name files in engine form, so name takes backslashes: P("full\\x") belongs to the
    // command argument full/x.
    std::string P(const std::string& name) const { return HomeEngine() + name; }
};

TEST_F(FileCommandsTest, RepliesOfEveryCommand) {
    // The commands run in this order on one connection and lean on each other. RNTO x comes before
    // any RNFR was accepted, so its source name is empty. After RNFR f.txt the two refused RNTO
    // keep the source, and the third succeeds without a new RNFR. The success doesn't clear it
    // either: RNTO h.txt still looks for f.txt, which is gone. In the same way SIZE empty stands
    // before DELE empty, and MKD new before XMKD new and XRMD new.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SIZE f.txt", "213 5"},
        {"SIZE empty", "213 0"},
        {"SIZE dir", "550 Command failed: File not found."},
        {"SIZE missing", "550 Command failed: File not found."},
        {"SIZE", "501 Syntax error in parameter."},
        {"SIZE d:x", "501 No current dir for 'D:'"},
        {"DELE", "501 Syntax error in parameter."},
        {"DELE dir", "550 '" + P("dir") + "': no such file or directory."},
        {"DELE missing", "550 '" + P("missing") + "': no such file or directory."},
        {"DELE empty", "250 File '" + P("empty") + "' deleted."},
        {"RNFR", "501 Syntax error is parameter."},
        {"RNTO x", "550 '': no such file or directory."},
        {"RNFR missing", "550 '" + P("missing") + "': no such file or directory."},
        {"RNFR f.txt", "350 File exists, ready for destination name."},
        {"RNTO full/x", "553 '" + P("full\\x") + "': file already exists."},
        {"RNTO dir", "553 '" + P("dir") + "': file already exists."}, // a folder is never replaced
        {"RNTO dir/g.txt", "250 File '" + P("f.txt") + "' renamed to '" + P("dir\\g.txt") + "'."},
        {"RNTO h.txt", "550 '" + P("f.txt") + "': no such file or directory."},
        {"MKD", "501 Syntax error in parameter."},
        {"MKD new", "257 '" + P("new") + "': directory created."},
        {"XMKD new", "550 '" + P("new") + "': can't create directory."},
        {"MKD full/x", "550 '" + P("full\\x") + "': file or directory already exists."},
        {"MKD no/parent", "550 '" + P("no\\parent") + "': can't create directory."},
        {"MKD d:x", "550 'No current dir for 'D:'': can't create directory."},
        {"RMD", "501 Syntax error in parameter."},
        {"RMD missing", "550 '" + P("missing") + "': no such directory."},
        {"RMD full", "550 '" + P("full") + "': can't remove directory."},
        {"RMD full/x", "550 '" + P("full\\x") + "': can't remove directory."},
        {"XRMD new", "250 '" + P("new") + "': directory removed."},
        {"MDTM", "501 Syntax error in MDTM parameter."},
        {"MDTM dir", "550 '" + P("dir") + "': no such file or directory."},
        {"MDTM dir/", "550 '" + P("dir\\") + "': no such file or directory."},
        {"MDTM ../x", "550 Command failed: No permission."},
        {"MDTM /C:/etc/passwd", "550 Command failed: No permission."},
        {"MDTM /etc/passwd", "550 '" + P("etc\\passwd") + "': no such file or directory."}, // "/" is the home
        {"MDTM d:\\x", "550 Command failed: No permission."},
    };
    for (const auto& [command, reply] : cases)
        EXPECT_EQ(Ctl.Cmd(command), reply) << command;
    EXPECT_FALSE(Exists("empty"));
    EXPECT_EQ(ReadFile("dir/g.txt"), "hello");
    // RNTO h.txt, refused because its source was missing, has left both names as the successful
    // rename set them: ToFileName isn't h.txt.
    EXPECT_EQ(ServerClient().FromFileName, P("f.txt"));
    EXPECT_EQ(ServerClient().ToFileName, P("dir\\g.txt"));
}

TEST_F(FileCommandsTest, FoldersAreRenamedAndNeverReplaceAnything) {
    WriteFile("dir/inner", "in");
    // A source stays valid after a refusal here too: two 553 replies, then the third target of the
    // same RNFR is taken. The last pair needs that move, since full/moved is then a folder inside
    // full.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"RNFR dir", "350 File exists, ready for destination name."},
        {"RNTO full", "553 '" + P("full") + "': file already exists."},
        {"RNTO f.txt", "553 '" + P("f.txt") + "': file already exists."},
        {"RNTO full/moved", "250 File '" + P("dir") + "' renamed to '" + P("full\\moved") + "'."},
        {"RNFR full", "350 File exists, ready for destination name."},
        {"RNTO full/moved/x", "450 File '" + P("full") + "' can't be renamed."}, // not into itself
    };
    for (const auto& [command, reply] : cases)
        EXPECT_EQ(Ctl.Cmd(command), reply) << command;
    EXPECT_FALSE(Exists("dir"));
    EXPECT_EQ(ReadFile("full/moved/inner"), "in");
    EXPECT_EQ(ReadFile("f.txt"), "hello");
}

TEST_F(FileCommandsTest, MdtmGivesTheUtcTimeInEvenSeconds) {
    // utimes takes the access time first, then the modification time; both are the same here. The
    // odd second 09 comes back as 08.
    struct timeval tv[2] = {{1614949389, 0}, {1614949389, 0}}; // 2021-03-05 13:03:09 UTC
    ASSERT_EQ(::utimes(Native("f.txt").c_str(), tv), 0);
    EXPECT_EQ(Ctl.Cmd("MDTM f.txt"), "213 20210305130308.000");
    EXPECT_EQ(ServerClient().LastCommand, ckMdtm);
}

TEST_F(FileCommandsTest, SizeOfAFileOver4GiB) {
    int fd = ::open(Native("big").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data, so the file takes hardly any space. The size
    // is 2^32 + 17: kept in 32 bits it would come back as 17.
    ASSERT_EQ(::ftruncate(fd, 4294967296LL + 17), 0);
    ::close(fd);
    EXPECT_EQ(Ctl.Cmd("SIZE big"), "213 4294967313");
}

TEST_F(FileCommandsTest, OwnerRefusesBeforeTheSyntaxCheck) {
    // allowed is passed by reference, and clearing it is the whole refusal. The handler is asked
    // before the argument is checked: DELE without a name gets 550 here, while without a handler
    // it gets the 501 syntax reply.
    auto refuse = [](TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool& allowed) { allowed = false; };
    Server().OnValidateDele = refuse;
    Server().OnValidateSize = refuse;
    Server().OnValidateRnFr = refuse;
    Server().OnValidateRnTo = refuse;
    Server().OnValidateRmd = refuse;
    // Separate from refuse because this handler takes the path as const.
    Server().OnMakeDirectory = [](TFtpServer&, TFtpCtrlSocket&, const TFtpString&, bool& allowed) {
        allowed = false;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"DELE", "550 Cannot delete."},
        {"DELE f.txt", "550 Cannot delete."},
        {"SIZE f.txt", "501 Permission Denied"},
        {"RNFR f.txt", "500 Cannot RNFR."},
        {"RNTO x", "500 Cannot RNTO."},
        {"RMD dir", "500 Cannot remove directory."},
        {"MKD m", "550 '" + P("m") + "': can't create directory."},
    };
    for (const auto& [command, reply] : cases)
        EXPECT_EQ(Ctl.Cmd(command), reply) << command;
    EXPECT_TRUE(Exists("f.txt"));
    EXPECT_FALSE(Exists("m"));
}

TEST_F(FileCommandsTest, OwnerReplacesThePath) {
    // The path comes by reference as well, and the server works on what the handler leaves in it:
    // the reply and the deleted file are those of empty, not of f.txt.
    Server().OnValidateDele = [&](TFtpServer&, TFtpCtrlSocket&, TFtpString& path, bool&) {
        path = P("empty");
    };
    EXPECT_EQ(Ctl.Cmd("DELE f.txt"), "250 File '" + P("empty") + "' deleted.");
    EXPECT_TRUE(Exists("f.txt"));
    EXPECT_FALSE(Exists("empty"));
}

TEST_F(FileCommandsTest, RenameChecksTheTargetAfterTheOwner) {
    EXPECT_EQ(Ctl.Cmd("RNFR f.txt"), "350 File exists, ready for destination name.");
    // The target appears while the owner is asked: it is still found (the rename itself never
    // replaces a file, FileSystemTest covers that)
    Server().OnValidateRnTo = [&](TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool&) {
        WriteFile("late", "late");
    };
    std::string reply = Ctl.Cmd("RNTO late");
    EXPECT_EQ(reply, "553 '" + P("late") + "': file already exists.");
    EXPECT_EQ(ReadFile("f.txt"), "hello");
}

TEST_F(DataFixture, FileCommandsNeedALogin) {
    ScriptedClient other;
    ASSERT_TRUE(other.Connect(FSrv.Port()));
    // Takes the greeting off the connection; left unread, it would be taken for the reply to the
    // first command.
    other.ReadLine();
    for (const char* command :
         {"DELE x", "SIZE x", "RNFR x", "RNTO x", "MKD x", "XMKD x", "RMD x", "XRMD x", "MDTM x"})
        EXPECT_EQ(other.Cmd(command), "530 Please login with USER and PASS.") << command;
}

} // namespace
