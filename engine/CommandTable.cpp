// The command table with the checks made before each command, its dispatcher and the one way
// replies leave the server.
#include "DataSide.h"
#include "FtpServer.h"
#include "ListingFormat.h"

#include <cctype>

void TFtpServer::FillCommandTable() {
    constexpr TFtpCommandChecks Anytime = ccNone;
    constexpr TFtpCommandChecks LoggedIn = ccLogin;
    constexpr TFtpCommandChecks LoggedInIdle = ccLogin | ccNoTransfer; // starts a transfer
    // The path checks: who decides on the argument's path, the reply to a refusal, to an error.
    using S = TFtpServer;
    const PathCheck NoPath{};
    const PathCheck Get{.ask = &S::TriggerValidateGet,
                        .kind = ckRetr,
                        .refused = "500 Cannot RETR.",
                        .failed = "501 Cannot RETR. %s"};
    const PathCheck Put{.ask = &S::TriggerValidatePut,
                        .kind = ckStor,
                        .refused = "501 Permission Denied",
                        .failed = "501 Cannot STOR. %s",
                        .newName = true};
    const PathCheck Append{.ask = &S::TriggerValidatePut,
                           .kind = ckAppe,
                           .refused = "500 Cannot APPE.",
                           .failed = "550 APPE failed.",
                           .newName = true};
    const PathCheck Size{.ask = &S::TriggerValidateSize, .kind = ckSize, .refused = "501 Permission Denied"};
    const PathCheck Dele{.ask = &S::TriggerValidateDele, .kind = ckDele, .refused = "550 Cannot delete."};
    const PathCheck RnFr{.ask = &S::TriggerValidateRnFr, .kind = ckRnFr, .refused = "500 Cannot RNFR."};
    const PathCheck RnTo{
        .ask = &S::TriggerValidateRnTo, .kind = ckRnTo, .refused = "500 Cannot RNTO.", .newName = true};
    const PathCheck Mkd{.ask = &S::AskMakeDirectory,
                        .kind = ckMkd,
                        .refused = "550 '%s': can't create directory.",
                        .failed = "550 '%s': can't create directory."};
    const PathCheck Rmd{
        .ask = &S::TriggerValidateRmd, .kind = ckRmd, .refused = "500 Cannot remove directory."};
    const PathCheck Mdtm{.ask = &S::AskInsideHome,
                         .kind = ckMdtm,
                         .refused = "550 Command failed: No permission.",
                         .emptyToHandler = true};
    const TFtpSrvCommandTableItem kTable[FTP_BASE_COMMAND_COUNT] = {
        {"PORT", &TFtpServer::CommandPORT, LoggedIn, NoPath},
        {"STOR", &TFtpServer::CommandSTOR, LoggedInIdle, Put},
        {"RETR", &TFtpServer::CommandRETR, LoggedInIdle, Get},
        {"CWD", &TFtpServer::CommandCWD, LoggedIn, NoPath},
        {"XPWD", &TFtpServer::CommandXPWD, LoggedIn, NoPath},
        {"PWD", &TFtpServer::CommandPWD, LoggedIn, NoPath},
        {"USER", &TFtpServer::CommandUSER, Anytime, NoPath},
        {"PASS", &TFtpServer::CommandPASS, Anytime, NoPath},
        {"LIST", &TFtpServer::CommandLIST, LoggedInIdle, NoPath},
        {"NLST", &TFtpServer::CommandNLST, LoggedInIdle, NoPath},
        {"TYPE", &TFtpServer::CommandTYPE, LoggedIn, NoPath},
        {"SYST", &TFtpServer::CommandSYST, LoggedIn, NoPath},
        {"QUIT", &TFtpServer::CommandQUIT, Anytime, NoPath},
        {"DELE", &TFtpServer::CommandDELE, LoggedIn, Dele},
        {"SIZE", &TFtpServer::CommandSIZE, LoggedIn, Size},
        {"REST", &TFtpServer::CommandREST, LoggedIn, NoPath},
        {"RNFR", &TFtpServer::CommandRNFR, LoggedIn, RnFr},
        {"RNTO", &TFtpServer::CommandRNTO, LoggedIn, RnTo},
        {"MKD", &TFtpServer::CommandMKD, LoggedIn, Mkd},
        {"RMD", &TFtpServer::CommandRMD, LoggedIn, Rmd},
        {"ABOR", &TFtpServer::CommandABOR, Anytime, NoPath},
        {"PASV", &TFtpServer::CommandPASV, LoggedIn, NoPath},
        {"NOOP", &TFtpServer::CommandNOOP, Anytime, NoPath},
        {"CDUP", &TFtpServer::CommandCDUP, LoggedIn, NoPath},
        {"APPE", &TFtpServer::CommandAPPE, LoggedInIdle, Append},
        {"STRU", &TFtpServer::CommandSTRU, Anytime, NoPath},
        {"XMKD", &TFtpServer::CommandMKD, LoggedIn, Mkd},
        {"XRMD", &TFtpServer::CommandRMD, LoggedIn, Rmd},
        {"MDTM", &TFtpServer::CommandMDTM, LoggedIn, Mdtm},
        {"MODE", &TFtpServer::CommandMODE, LoggedIn, NoPath},
        {"OVER", &TFtpServer::CommandOVER, Anytime, NoPath},
        {"STOU", &TFtpServer::CommandSTOU, LoggedInIdle,
         NoPath}, // its name is made by the handler, which checks it
        {"FEAT", &TFtpServer::CommandFEAT, LoggedIn, NoPath},
    };
    for (const auto& item : kTable)
        AddCommand(item.Keyword, item.Handler, item.Checks, item.Path);
    // Some clients ask for UTF-8 names before they log in.
    AddCommand("OPTS", &TFtpServer::CommandOPTS, Anytime);
    AddCommand("EPSV", &TFtpServer::CommandEPSV, LoggedIn);
    AddCommand("EPRT", &TFtpServer::CommandEPRT, LoggedIn);
    // FTP over TLS starts before login: TLS has to run before the password is sent.
    AddCommand("AUTH", &TFtpServer::CommandAUTH, Anytime);
    AddCommand("PBSZ", &TFtpServer::CommandPBSZ, Anytime);
    AddCommand("PROT", &TFtpServer::CommandPROT, Anytime);
    AddCommand("CCC", &TFtpServer::CommandCCC, Anytime);
    AddCommand("TLSHELLO", &TFtpServer::CommandTLSHELLO, Anytime);
}

void TFtpServer::AddCommand(const TFtpString& Keyword, TFtpSrvCommandHandler Handler,
                            TFtpCommandChecks Checks, PathCheck Path) {
    if (CommandTableCount > FTP_COMMAND_TABLE_SIZE - 1) throw FtpServerException("Too many command");
    CommandTable[static_cast<size_t>(CommandTableCount)] = {Keyword, Handler, Checks, Path};
    ++CommandTableCount;
}

// Returns true when the command must not run, with the refusal in Answer. Login is checked first,
// so a client that is not logged in is not told about transfers.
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

// Template with its first "%s" replaced by text.
TFtpString Filled(const char* format, const TFtpString& text) {
    TFtpString reply = format;
    if (const size_t at = reply.find("%s"); at != TFtpString::npos) reply.replace(at, 2, text);
    return reply;
}

} // namespace

bool TFtpServer::PathRefused(TFtpCtrlSocket& Client, const PathCheck& Check, const TFtpString& Argument,
                             TFtpString& Answer) {
    if (!Check.ask || (Check.emptyToHandler && Argument.empty())) return false;
    Client.LastCommand = Check.kind;
    // A refused transfer leaves no file for a passive connection that its kind lets in.
    auto forget = [&] {
        if (DataSide::SetForKind(Check.kind) != DataSide::HandlerSet::None) Client.FilePath.clear();
    };
    try {
        TFtpString path = BuildFilePath(Client, Client.Directory, Argument);
        bool allowed = true;
        (this->*Check.ask)(Client, path, allowed);
        if (!allowed || (Check.newName && HoldsControlCharacter(Argument))) {
            forget();
            Answer = Filled(Check.refused, path);
            return true;
        }
        Client.ArgumentPath = path;
        return false;
    } catch (const std::exception& e) {
        forget();
        Answer = Filled(Check.failed, e.what());
        return true;
    }
}

void TFtpServer::AskMakeDirectory(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    TriggerMakeDirectory(Client, FilePath, Allowed);
}

void TFtpServer::AskInsideHome(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    Allowed = Client.IsInsideHomeDir(FilePath);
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
            // Skipping the second byte in both cases keeps the pair together: 255 244 255 242 65
            // gives just "A". A lone 255 at the end of the line has no partner and is dropped.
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

namespace {

// While a command runs, its reply is still to come (TransferState::replyDue).
class ReplyDue {
public:
    explicit ReplyDue(TransferState& transfer) : transfer_(transfer) { transfer_.replyDue = true; }
    ~ReplyDue() { transfer_.replyDue = false; }
    ReplyDue(const ReplyDue&) = delete;
    ReplyDue& operator=(const ReplyDue&) = delete;

private:
    TransferState& transfer_;
};

} // namespace

void TFtpServer::DispatchCommand(TFtpCtrlSocket& Client, char* CmdBuf, int CmdLen) {
    const ReplyDue due(Client.Transfer);
    TFtpString Keyword, Params, Answer;
    bool startsTransfer = false; // the command's row starts a transfer (checked for no transfer running)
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
            startsTransfer = (item.Checks & ccNoTransfer) != 0;
            if (RefusedBeforeHandler(Client, item.Checks, Answer) ||
                PathRefused(Client, item.Path, Params, Answer)) {
                if (startsTransfer) DataSide::AfterTransferCommand(*this, Client, Answer);
                Reply(Client, Answer);
                return;
            }
            (this->*item.Handler)(Client, Keyword, Params, Answer);
            if (startsTransfer) DataSide::AfterTransferCommand(*this, Client, Answer);
            if (Client.Guard.loginDelayRunning) {
                HoldLoginAnswer(Client, Answer); // a wrong password: answered later
                return;
            }
            Reply(Client, Answer);
            if (item.Handler == &TFtpServer::CommandPASS) AfterFailedLogin(Client);
            return;
        }
        Reply(Client, "500 '" + Keyword + "': command not understood.");
        return;
    } catch (const std::exception& e) {
        Answer = TFtpString("501 ") + e.what();
    } catch (...) {
        Answer = "501 Unknown error";
    }
    // Only a command that raised comes here; a transfer command gives back what it took, like
    // any refused one.
    if (startsTransfer) DataSide::AfterTransferCommand(*this, Client, Answer);
    Reply(Client, Answer);
}

void TFtpServer::Reply(TFtpCtrlSocket& Client, const TFtpString& Answer) {
    SendAnswer(Client, Answer);
    CountRefusalBeforeLogin(Client, Answer);
}

namespace {

// A reply repeats what the client sent (a name, a parameter): a control character there, such as
// a bare CR, would start a line of its own at the client or move its terminal's cursor. Only the
// CR LF between the lines of a multi-line reply stay; every other control character becomes '?'.
void KeepReplyLines(TFtpString& answer) {
    for (size_t i = 0; i < answer.size(); ++i) {
        const auto c = static_cast<unsigned char>(answer[i]);
        if (c >= 0x20 && c != 0x7F) continue;
        if (c == '\r' && i + 1 < answer.size() && answer[i + 1] == '\n') {
            ++i;
            continue;
        }
        answer[i] = '?';
    }
}

} // namespace

void TFtpServer::SendAnswer(TFtpCtrlSocket& Client, TFtpString Answer) {
    try {
        KeepReplyLines(Answer);
        TriggerSendAnswer(Client, Answer);
        KeepReplyLines(Answer); // and what the owner made of it
        Client.SendReplyLine(Answer);
    } catch (...) {
        // a reply that cannot be sent is dropped
    }
}
