// Working directory commands (CWD CDUP PWD XPWD) and the file path builder.
#include "FtpServer.h"
#include "PathRules.h"

using namespace FtpPath;

void TFtpServer::CommandCWD(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                            TFtpString& Answer) {
    if (NotLoggedIn(Client, Answer)) return;
    Client.LastCommand = ckCwd;
    CommandChangeDir(Client, Keyword, Params, Answer);
}

void TFtpServer::CommandCDUP(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer) {
    if (NotLoggedIn(Client, Answer)) return;
    Client.LastCommand = ckCdup;
    Params = "..";
    CommandChangeDir(Client, Keyword, Params, Answer);
}

void TFtpServer::CommandChangeDir(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                                  TFtpString& Answer) {
    const TFtpString previous = Client.Directory;
    try {
        Params = SlashesToBackslashes(Params);
        Client.SetDirectory(Trimmed(Params));
        bool allowed = true;
        TriggerChangeDirectory(Client, Client.Directory, allowed);
        if (allowed) {
            Answer = "250 CWD command successful. \"" + BackslashesToSlashes(Client.Directory) +
                     "\" is current directory.";
        } else {
            Client.SetDirectory(previous);
            Answer = "501 CWD failed. No permission";
        }
    } catch (const std::exception& e) {
        Client.SetDirectory(previous);
        Answer = TFtpString("501 CWD failed. ") + e.what();
    }
}

void TFtpServer::CommandPWD(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    if (NotLoggedIn(Client, Answer)) return;
    Client.LastCommand = ckPwd;
    Answer = "257 \"/" + BackslashesToSlashes(Client.Directory) + "\" is current directory.";
}

void TFtpServer::CommandXPWD(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    if (NotLoggedIn(Client, Answer)) return;
    Client.LastCommand = ckXPwd;
    Answer = "257 \"/" + BackslashesToSlashes(Client.Directory) + "\" is current directory.";
}

TFtpString TFtpServer::BuildFilePath(TFtpCtrlSocket& Client, TFtpString Directory, TFtpString FileName) {
    FileName = DropSlashBeforeDrive(SlashesToBackslashes(FileName));
    TFtpString newFileName;
    TriggerBuildFilePath(Client, Directory, FileName, newFileName);
    if (!newFileName.empty()) return newFileName;
    return CombineFilePath(Directory, FileName);
}
