// The checks of the command table before login, walked over the whole table: every command the
// server knows is either refused with the login reply or served, as the table below says. A
// command added to the server without a row here fails the walk.
#include "FtpTestServer.h"
#include "ScriptedClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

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

} // namespace
