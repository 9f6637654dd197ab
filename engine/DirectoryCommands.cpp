// Working directory commands (CWD CDUP PWD XPWD) and the file path builder.
#include "FileSystem.h"
#include "FtpServer.h"
#include "PathRules.h"

using namespace FtpPath;

void TFtpServer::CommandCWD(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                            TFtpString& Answer) {
    Client.LastCommand = ckCwd;
    CommandChangeDir(Client, Keyword, Params, Answer);
}

void TFtpServer::CommandCDUP(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer) {
    Client.LastCommand = ckCdup;
    Params = "..";
    CommandChangeDir(Client, Keyword, Params, Answer);
}

namespace {

// Why a directory cannot be entered: nothing there, or a file in its place; nullptr when it can.
const char* MissingDirectory(const TFtpString& directory, const TFtpString& home) {
    if (FileSystem::DirectoryExists(directory, home)) return nullptr;
    TFtpString entry = directory;
    while (entry.size() > 3 && entry.back() == '\\') // a file is found by its name alone
        entry.pop_back();
    return FileSystem::DirEntryExists(entry, home) ? "Not a directory" : "No such directory";
}

} // namespace

void TFtpServer::CommandChangeDir(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                                  TFtpString& Answer) {
    const TFtpString previous = Client.Directory;
    try {
        Params = SlashesToBackslashes(Params);
        Client.SetDirectory(RootedAtHome(Trimmed(Params), Client.Directory, Client.HomeDir));
        bool allowed = true;
        TriggerChangeDirectory(Client, Client.Directory, allowed);
        // Only a directory that is allowed is looked for on disk, so a refused place stays unseen;
        // staying where one is needs no look.
        const char* missing = !allowed || Client.Directory == previous
                                  ? nullptr
                                  : MissingDirectory(Client.Directory, Client.HomeDir);
        if (!allowed || missing) {
            Client.SetDirectory(previous);
            Answer = TFtpString("501 CWD failed. ") + (missing ? missing : "No permission");
        } else {
            Answer = "250 CWD command successful. \"" + BackslashesToSlashes(Client.Directory) +
                     "\" is current directory.";
        }
    } catch (const std::exception& e) {
        Client.SetDirectory(previous);
        Answer = TFtpString("501 CWD failed. ") + e.what();
    }
}

void TFtpServer::CommandPWD(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    Client.LastCommand = ckPwd;
    Answer = "257 \"/" + BackslashesToSlashes(Client.Directory) + "\" is current directory.";
}

void TFtpServer::CommandXPWD(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    Client.LastCommand = ckXPwd;
    Answer = "257 \"/" + BackslashesToSlashes(Client.Directory) + "\" is current directory.";
}

TFtpString TFtpServer::BuildFilePath(TFtpCtrlSocket& Client, TFtpString Directory, TFtpString FileName) {
    FileName = DropSlashBeforeDrive(SlashesToBackslashes(FileName));
    TFtpString newFileName;
    TriggerBuildFilePath(Client, Directory, FileName, newFileName);
    if (!newFileName.empty()) return newFileName;
    return CombineFilePath(Directory, RootedAtHome(FileName, Directory, Client.HomeDir));
}
