// The command table with the checks made before each command, its dispatcher and the one way
// replies leave the server.
#include "DataSide.h"
#include "FtpServer.h"

#include <cctype>

void TFtpServer::FillCommandTable() {
    constexpr TFtpCommandChecks Anytime = ccNone;
    constexpr TFtpCommandChecks LoggedIn = ccLogin;
    constexpr TFtpCommandChecks LoggedInIdle = ccLogin | ccNoTransfer; // starts a transfer
    static const TFtpSrvCommandTableItem kTable[FTP_BASE_COMMAND_COUNT] = {
        {"PORT", &TFtpServer::CommandPORT, LoggedIn},     {"STOR", &TFtpServer::CommandSTOR, LoggedInIdle},
        {"RETR", &TFtpServer::CommandRETR, LoggedInIdle}, {"CWD", &TFtpServer::CommandCWD, LoggedIn},
        {"XPWD", &TFtpServer::CommandXPWD, LoggedIn},     {"PWD", &TFtpServer::CommandPWD, LoggedIn},
        {"USER", &TFtpServer::CommandUSER, Anytime},      {"PASS", &TFtpServer::CommandPASS, Anytime},
        {"LIST", &TFtpServer::CommandLIST, LoggedInIdle}, {"NLST", &TFtpServer::CommandNLST, LoggedInIdle},
        {"TYPE", &TFtpServer::CommandTYPE, LoggedIn},     {"SYST", &TFtpServer::CommandSYST, LoggedIn},
        {"QUIT", &TFtpServer::CommandQUIT, Anytime},      {"DELE", &TFtpServer::CommandDELE, LoggedIn},
        {"SIZE", &TFtpServer::CommandSIZE, LoggedIn},     {"REST", &TFtpServer::CommandREST, LoggedIn},
        {"RNFR", &TFtpServer::CommandRNFR, LoggedIn},     {"RNTO", &TFtpServer::CommandRNTO, LoggedIn},
        {"MKD", &TFtpServer::CommandMKD, LoggedIn},       {"RMD", &TFtpServer::CommandRMD, LoggedIn},
        {"ABOR", &TFtpServer::CommandABOR, Anytime},      {"PASV", &TFtpServer::CommandPASV, LoggedIn},
        {"NOOP", &TFtpServer::CommandNOOP, Anytime},      {"CDUP", &TFtpServer::CommandCDUP, LoggedIn},
        {"APPE", &TFtpServer::CommandAPPE, LoggedInIdle}, {"STRU", &TFtpServer::CommandSTRU, Anytime},
        {"XMKD", &TFtpServer::CommandMKD, LoggedIn},      {"XRMD", &TFtpServer::CommandRMD, LoggedIn},
        {"MDTM", &TFtpServer::CommandMDTM, LoggedIn},     {"MODE", &TFtpServer::CommandMODE, LoggedIn},
        {"OVER", &TFtpServer::CommandOVER, Anytime},      {"STOU", &TFtpServer::CommandSTOU, LoggedInIdle},
        {"FEAT", &TFtpServer::CommandFEAT, LoggedIn},
    };
    for (const auto& item : kTable)
        AddCommand(item.Keyword, item.Handler, item.Checks);
    // Some clients ask for UTF-8 names before they log in.
    AddCommand("OPTS", &TFtpServer::CommandOPTS, Anytime);
    AddCommand("EPSV", &TFtpServer::CommandEPSV, LoggedIn);
    AddCommand("EPRT", &TFtpServer::CommandEPRT, LoggedIn);
    AddSecurityCommands(); // AUTH, PBSZ, PROT, CCC
}

void TFtpServer::AddCommand(const TFtpString& Keyword, TFtpSrvCommandHandler Handler,
                            TFtpCommandChecks Checks) {
    if (CommandTableCount > FTP_COMMAND_TABLE_SIZE - 1) throw FtpServerException("Too many command");
    CommandTable[static_cast<size_t>(CommandTableCount)] = {Keyword, Handler, Checks};
    ++CommandTableCount;
}

bool TFtpServer::RefusedBeforeHandler(TFtpCtrlSocket& Client, TFtpCommandChecks Checks,
                                      TFtpString& Answer) const {
    if ((Checks & ccLogin) && NotLoggedIn(Client, Answer)) return true;
    if ((Checks & ccNoTransfer) && DataSide::TransferRunning(Client)) {
        Answer = DataSide::TransferRunningReply;
        return true;
    }
    return false;
}

namespace {

// The line with telnet escapes undone: 255 255 gives one 255; 255 and any other byte vanish.
TFtpString UndoTelnetEscapes(const char* buf, int len) {
    TFtpString out;
    out.reserve(static_cast<size_t>(len));
    for (int i = 0; i < len; ++i) {
        auto b = static_cast<unsigned char>(buf[i]);
        if (b != 255) {
            out += static_cast<char>(b);
        } else if (i + 1 < len) {
            if (static_cast<unsigned char>(buf[i + 1]) == 255) out += static_cast<char>(255);
            ++i;
        }
    }
    return out;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

void TFtpServer::DispatchCommand(TFtpCtrlSocket& Client, char* CmdBuf, int CmdLen) {
    TFtpString Keyword, Params, Answer;
    Params = UndoTelnetEscapes(CmdBuf, CmdLen);
    try {
        size_t i = 0;
        while (i < Params.size() && IsBlank(Params[i]))
            ++i;
        size_t start = i;
        while (i < Params.size() && std::isalnum(static_cast<unsigned char>(Params[i])) && Params[i] >= 0)
            ++i;
        Keyword = Params.substr(start, i - start);
        for (char& c : Keyword)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        while (i < Params.size() && IsBlank(Params[i]))
            ++i;
        Params.erase(0, i);

        TriggerClientCommand(Client, Keyword, Params, Answer);
        if (!Answer.empty()) {
            Reply(Client, Answer);
            return;
        }
        if (Keyword.empty()) {
            Reply(Client, "500 '" + Params + "': command not understood.");
            return;
        }
        for (int n = 0; n < CommandTableCount; ++n) {
            const TFtpSrvCommandTableItem& item = CommandTable[static_cast<size_t>(n)];
            if (item.Keyword != Keyword) continue;
            if (RefusedBeforeHandler(Client, item.Checks, Answer)) {
                Reply(Client, Answer);
                return;
            }
            (this->*item.Handler)(Client, Keyword, Params, Answer);
            if (Client.Guard.loginDelayRunning) {
                HoldLoginAnswer(Client, Answer); // a wrong password: answered later
                return;
            }
            Reply(Client, Answer);
            if (item.Handler == &TFtpServer::CommandPASS) AfterFailedLogin(Client);
            return;
        }
        Reply(Client, "500 '" + Keyword + "': command not understood.");
    } catch (const std::exception& e) {
        Reply(Client, TFtpString("501 ") + e.what());
    } catch (...) {
        Reply(Client, "501 Unknown error");
    }
}

void TFtpServer::Reply(TFtpCtrlSocket& Client, const TFtpString& Answer) {
    SendAnswer(Client, Answer);
    CountRefusalBeforeLogin(Client, Answer);
}

void TFtpServer::SendAnswer(TFtpCtrlSocket& Client, TFtpString Answer) {
    try {
        TriggerSendAnswer(Client, Answer);
        Client.SendReplyLine(Answer);
    } catch (...) {
        // a reply that cannot be sent is dropped
    }
}
