// The checks of the command table, walked over the whole table. Before login every command the
// server knows is either refused with the login reply or served; after login every command with a
// path argument asks its own question of the owner about the full path and, refused, answers its
// own refusal without running. A command added to the server without a row here fails the walks.
#include "FtpTestServer.h"
#include "ScriptedClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const kLoginFirst = "530 Please login with USER and PASS.";

struct GuardRow {
    const char* keyword;
    const char* line;             // what a client that has not logged in sends
    const char* replyBeforeLogin; // kLoginFirst for a command refused before login
};

const GuardRow kExpected[] = {
    {"PORT", "PORT 127,0,0,1,4,1", kLoginFirst},
    {"STOR", "STOR f", kLoginFirst},
    {"RETR", "RETR f", kLoginFirst},
    {"CWD", "CWD x", kLoginFirst},
    {"XPWD", "XPWD", kLoginFirst},
    {"PWD", "PWD", kLoginFirst},
    {"USER", "USER ann", "331 Password required for ann."},
    {"PASS", "PASS secret", "503 Login with USER first."},
    {"LIST", "LIST", kLoginFirst},
    {"NLST", "NLST", kLoginFirst},
    {"TYPE", "TYPE I", kLoginFirst},
    {"SYST", "SYST", kLoginFirst},
    {"QUIT", "QUIT", "221 Goodbye."},
    {"DELE", "DELE f", kLoginFirst},
    {"SIZE", "SIZE f", kLoginFirst},
    {"REST", "REST 10", kLoginFirst},
    {"RNFR", "RNFR f", kLoginFirst},
    {"RNTO", "RNTO g", kLoginFirst},
    {"MKD", "MKD d", kLoginFirst},
    {"RMD", "RMD d", kLoginFirst},
    {"ABOR", "ABOR", "225 ABOR command successful."},
    {"PASV", "PASV", kLoginFirst},
    {"NOOP", "NOOP", "200 Ok. Parameter was ''."},
    {"CDUP", "CDUP", kLoginFirst},
    {"APPE", "APPE f", kLoginFirst},
    {"STRU", "STRU F", "200 Ok. STRU parameter 'F' ignored."},
    {"XMKD", "XMKD d", kLoginFirst},
    {"XRMD", "XRMD d", kLoginFirst},
    {"MDTM", "MDTM f", kLoginFirst},
    {"MODE", "MODE S", kLoginFirst},
    {"OVER", "OVER", "500 Command too long"},
    {"STOU", "STOU", kLoginFirst},
    {"FEAT", "FEAT", kLoginFirst},
    {"OPTS", "OPTS UTF8 ON", "200 UTF8 mode is always on."},
    {"EPSV", "EPSV", kLoginFirst},
    {"EPRT", "EPRT |1|127.0.0.1|1025|", kLoginFirst},
    // FTP over TLS starts before login; without a certificate AUTH is refused.
    {"AUTH", "AUTH TLS", "534 AUTH TLS is not offered by this server."},
    {"PBSZ", "PBSZ 0", "503 PBSZ needs AUTH TLS first."},
    {"PROT", "PROT P", "503 PROT needs AUTH TLS first."},
    {"CCC", "CCC", "533 CCC is refused: the control connection stays encrypted."},
    {"TLSHELLO", "TLSHELLO",
     "500 A TLS handshake came before AUTH TLS: connect with explicit FTP over TLS (FTPES), not "
     "implicit FTPS."},
};

const GuardRow* ExpectedRow(const std::string& keyword) {
    auto row = std::find_if(std::begin(kExpected), std::end(kExpected),
                            [&](const GuardRow& r) { return keyword == r.keyword; });
    return row == std::end(kExpected) ? nullptr : row;
}

TEST(CommandGuard, EveryCommandOfTheTableIsRefusedOrServedBeforeLogin) {
    FtpTestServer srv;
    TFtpServer& server = srv.Server();
    // One fresh connection per command: neither the bound on refusals before login nor the one on
    // connections from one address may end the walk early.
    server.Limits.maxRefusedBeforeLogin = 0;
    server.Limits.maxClientsPerAddress = 0;
    srv.Start();

    std::set<std::string> walked;
    for (int n = 0; n < server.CommandTableCount; ++n) {
        const std::string keyword = server.CommandTable[static_cast<size_t>(n)].Keyword;
        SCOPED_TRACE(keyword);
        walked.insert(keyword);
        const GuardRow* row = ExpectedRow(keyword);
        if (!row) {
            ADD_FAILURE() << keyword << " is in the command table but has no row in kExpected";
            continue;
        }
        ScriptedClient client;
        ASSERT_TRUE(client.Connect(srv.Port()));
        ASSERT_EQ(client.ReadLine(), "220 FTP Server ready.");
        const TFtpCtrlSocket* ctrl = server.Client(server.ClientCount() - 1); // this connection
        ASSERT_NE(ctrl, nullptr);
        EXPECT_EQ(client.Cmd(row->line), row->replyBeforeLogin);
        if (row->replyBeforeLogin == kLoginFirst) {
            // Refused before its handler ran: nothing of the command is left on the connection.
            EXPECT_EQ(ctrl->LastCommand, ckPort);
            EXPECT_EQ(ctrl->FtpState, ftpcWaitingUserCode);
        }
        client.Close();
    }
    for (const GuardRow& row : kExpected)
        EXPECT_TRUE(walked.contains(row.keyword))
            << row.keyword << " has a row but is not in the command table";
}

// After login, with every question about a path answered "no": which question each command asks
// (nullptr: none) and its refusal.
struct PathRow {
    const char* keyword;
    const char* line;
    const char* asks;    // the owner's event, or "home" for the home-folder rule
    const char* refusal; // "%s": the full path of f in the home folder
};

const PathRow kPathExpected[] = {
    {"PORT", "PORT 127,0,0,1,4,1", nullptr, nullptr},
    {"STOR", "STOR f", "put", "501 Permission Denied"},
    {"RETR", "RETR f", "get", "500 Cannot RETR."},
    {"CWD", "CWD d", nullptr, nullptr},
    {"XPWD", "XPWD", nullptr, nullptr},
    {"PWD", "PWD", nullptr, nullptr},
    {"USER", "USER ann", nullptr, nullptr},
    {"PASS", "PASS secret", nullptr, nullptr},
    {"LIST", nullptr, nullptr, nullptr}, // a listing's second reply would come at any time
    {"NLST", nullptr, nullptr, nullptr},
    {"TYPE", "TYPE I", nullptr, nullptr},
    {"SYST", "SYST", nullptr, nullptr},
    {"QUIT", nullptr, nullptr, nullptr}, // ends the connection
    {"DELE", "DELE f", "dele", "550 Cannot delete."},
    {"SIZE", "SIZE f", "size", "501 Permission Denied"},
    {"REST", "REST 10", nullptr, nullptr},
    {"RNFR", "RNFR f", "rnfr", "500 Cannot RNFR."},
    {"RNTO", "RNTO f", "rnto", "500 Cannot RNTO."},
    {"MKD", "MKD f", "mkd", "550 '%s': can't create directory."},
    {"RMD", "RMD f", "rmd", "500 Cannot remove directory."},
    {"ABOR", "ABOR", nullptr, nullptr},
    {"PASV", "PASV", nullptr, nullptr},
    {"NOOP", "NOOP", nullptr, nullptr},
    {"CDUP", "CDUP", nullptr, nullptr},
    {"APPE", "APPE f", "put", "500 Cannot APPE."},
    {"STRU", "STRU F", nullptr, nullptr},
    {"XMKD", "XMKD f", "mkd", "550 '%s': can't create directory."},
    {"XRMD", "XRMD f", "rmd", "500 Cannot remove directory."},
    {"MDTM", "MDTM ../../../f", "home", "550 Command failed: No permission."},
    {"MODE", "MODE S", nullptr, nullptr},
    {"OVER", nullptr, nullptr, nullptr},              // ends the connection
    {"STOU", "STOU", "put", "501 Permission Denied"}, // asked by its handler of the name it makes
    {"FEAT", nullptr, nullptr, nullptr},              // a reply of several lines
    {"OPTS", "OPTS UTF8 ON", nullptr, nullptr},
    {"EPSV", "EPSV", nullptr, nullptr},
    {"EPRT", "EPRT |1|127.0.0.1|1025|", nullptr, nullptr},
    {"AUTH", "AUTH TLS", nullptr, nullptr},
    {"PBSZ", "PBSZ 0", nullptr, nullptr},
    {"PROT", "PROT P", nullptr, nullptr},
    {"CCC", "CCC", nullptr, nullptr},
    {"TLSHELLO", nullptr, nullptr, nullptr}, // closes the connection
};

TEST(CommandGuard, EveryCommandWithAPathAsksItsOwnQuestionAndAnswersItsOwnRefusal) {
    FtpTestServer srv;
    TFtpServer& server = srv.Server();
    std::vector<std::string> asked; // "event path"
    auto refuse = [&asked](const char* event) {
        return [&asked, event](TFtpServer&, TFtpCtrlSocket&, TFtpString& path, bool& allowed) {
            asked.push_back(std::string(event) + " " + path);
            allowed = false;
        };
    };
    server.OnValidateGet = refuse("get");
    server.OnValidatePut = refuse("put");
    server.OnValidateSize = refuse("size");
    server.OnValidateDele = refuse("dele");
    server.OnValidateRmd = refuse("rmd");
    server.OnValidateRnFr = refuse("rnfr");
    server.OnValidateRnTo = refuse("rnto");
    server.OnMakeDirectory = [&asked](TFtpServer&, TFtpCtrlSocket&, const TFtpString& path, bool& allowed) {
        asked.push_back("mkd " + path);
        allowed = false;
    };
    srv.Start();
    const std::string file = srv.HomeNative() + "/f";
    std::ofstream(file) << "content"; // what a handler that ran would list, send, delete or rename
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(srv.Port()));
    ASSERT_EQ(client.ReadLine(), "220 FTP Server ready.");
    ASSERT_TRUE(client.Login("ann", "secret"));
    const std::string fullPath = srv.HomeEngine() + "f";

    std::set<std::string> walked;
    for (int n = 0; n < server.CommandTableCount; ++n) {
        const std::string keyword = server.CommandTable[static_cast<size_t>(n)].Keyword;
        SCOPED_TRACE(keyword);
        walked.insert(keyword);
        auto row = std::find_if(std::begin(kPathExpected), std::end(kPathExpected),
                                [&](const PathRow& r) { return keyword == r.keyword; });
        if (row == std::end(kPathExpected)) {
            ADD_FAILURE() << keyword << " is in the command table but has no row in kPathExpected";
            continue;
        }
        if (!row->line) continue;
        asked.clear();
        const std::string reply = client.Cmd(row->line);
        if (!row->asks) {
            EXPECT_TRUE(asked.empty()) << "asked: " << asked.front();
            continue;
        }
        std::string refusal = row->refusal;
        if (const size_t at = refusal.find("%s"); at != std::string::npos) refusal.replace(at, 2, fullPath);
        EXPECT_EQ(reply, refusal);
        if (std::string(row->asks) == "home")
            EXPECT_TRUE(asked.empty());
        else if (keyword == "STOU")
            EXPECT_EQ(asked.size(), 1u) << "one question, about the name STOU made";
        else
            EXPECT_EQ(asked, std::vector<std::string>{std::string(row->asks) + " " + fullPath});
        EXPECT_TRUE(std::filesystem::exists(file)) << "a refused command changed nothing";
    }
    for (const PathRow& row : kPathExpected)
        EXPECT_TRUE(walked.contains(row.keyword))
            << row.keyword << " has a row but is not in the command table";
    EXPECT_EQ(client.Cmd("SIZE f"), "501 Permission Denied") << "still connected and served";
}

} // namespace
