// The command table, its dispatcher and the one way replies leave the server.
#include "FtpServer.h"

#include <cctype>

void TFtpServer::FillCommandTable() {
    static const TFtpSrvCommandTableItem kTable[FTP_BASE_COMMAND_COUNT] = {
        {"PORT", &TFtpServer::CommandPORT}, {"STOR", &TFtpServer::CommandSTOR},
        {"RETR", &TFtpServer::CommandRETR}, {"CWD", &TFtpServer::CommandCWD},
        {"XPWD", &TFtpServer::CommandXPWD}, {"PWD", &TFtpServer::CommandPWD},
        {"USER", &TFtpServer::CommandUSER}, {"PASS", &TFtpServer::CommandPASS},
        {"LIST", &TFtpServer::CommandLIST}, {"NLST", &TFtpServer::CommandNLST},
        {"TYPE", &TFtpServer::CommandTYPE}, {"SYST", &TFtpServer::CommandSYST},
        {"QUIT", &TFtpServer::CommandQUIT}, {"DELE", &TFtpServer::CommandDELE},
        {"SIZE", &TFtpServer::CommandSIZE}, {"REST", &TFtpServer::CommandREST},
        {"RNFR", &TFtpServer::CommandRNFR}, {"RNTO", &TFtpServer::CommandRNTO},
        {"MKD", &TFtpServer::CommandMKD},   {"RMD", &TFtpServer::CommandRMD},
        {"ABOR", &TFtpServer::CommandABOR}, {"PASV", &TFtpServer::CommandPASV},
        {"NOOP", &TFtpServer::CommandNOOP}, {"CDUP", &TFtpServer::CommandCDUP},
        {"APPE", &TFtpServer::CommandAPPE}, {"STRU", &TFtpServer::CommandSTRU},
        {"XMKD", &TFtpServer::CommandMKD},  {"XRMD", &TFtpServer::CommandRMD},
        {"MDTM", &TFtpServer::CommandMDTM}, {"MODE", &TFtpServer::CommandMODE},
        {"OVER", &TFtpServer::CommandOVER}, {"STOU", &TFtpServer::CommandSTOU},
        {"FEAT", &TFtpServer::CommandFEAT},
    };
    for (const auto& item : kTable)
        AddCommand(item.Keyword, item.Handler);
    AddCommand("OPTS", &TFtpServer::CommandOPTS);
    AddCommand("EPSV", &TFtpServer::CommandEPSV);
    AddCommand("EPRT", &TFtpServer::CommandEPRT);
}

void TFtpServer::AddCommand(const TFtpString& Keyword, TFtpSrvCommandHandler Handler) {
    if (CommandTableCount > FTP_COMMAND_TABLE_SIZE - 1) throw FtpServerException("Too many command");
    CommandTable[static_cast<size_t>(CommandTableCount)] = {Keyword, Handler};
    ++CommandTableCount;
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
            (this->*item.Handler)(Client, Keyword, Params, Answer);
            if (Client.Guard.LoginDelayRunning) {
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
