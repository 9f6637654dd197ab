// Commands on single entries of the file system: DELE, SIZE, RNFR, RNTO, MKD/XMKD, RMD/XRMD, MDTM.
// Each runs once the path check of its table row has built the full path and the owner has allowed
// it, works on the file system and leaves one reply; a path in a reply is always the full local path.
#include "FileSystem.h"
#include "FtpServer.h"
#include "ListingFormat.h"
#include "UtcTimeText.h"

namespace {

// Adds the quotes only; a quote inside the path is not escaped.
std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

} // namespace

void TFtpServer::CommandDELE(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckDele;
    const TFtpString path = Client.ArgumentPath;
    if (Params.empty()) {
        Answer = "501 Syntax error in parameter.";
    } else if (!FileSystem::FileExists(path, Client.HomeDir)) {
        // FileExists is false for a folder too, so DELE on a folder ends here and never reaches
        // RemoveFile.
        Answer = "550 " + Quoted(path) + ": no such file or directory.";
    } else if (FileSystem::RemoveFile(path, Client.HomeDir)) {
        Answer = "250 File " + Quoted(path) + " deleted.";
    } else {
        // The file was there but unlinking it failed, for instance because its folder may not be
        // written to.
        Answer = "450 File " + Quoted(path) + " can't be deleted.";
    }
}

void TFtpServer::CommandSIZE(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckSize;
    const TFtpString path = Client.ArgumentPath;
    if (Params.empty()) {
        Answer = "501 Syntax error in parameter.";
        return;
    }
    try {
        // FileSizeOf gives -1 both for a missing entry and for a folder, so both are answered
        // "File not found". An empty file is no error: it gives "213 0".
        int64_t size = FileSystem::FileSizeOf(path, Client.HomeDir);
        if (size < 0)
            Answer = "550 Command failed: File not found.";
        else
            Answer = "213 " + std::to_string(size);
    } catch (const std::exception& e) {
        Answer = std::string("550 Command failed: ") + e.what() + ".";
    }
}

void TFtpServer::CommandRNFR(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckRnFr;
    const TFtpString path = Client.ArgumentPath;
    if (Params.empty()) {
        Answer = "501 Syntax error is parameter.";
    } else if (FileSystem::DirEntryExists(path, Client.HomeDir)) { // a file or a folder
        // Keeps the full path, because ArgumentPath will hold the destination when RNTO runs.
        // Nothing on disk changes yet.
        Client.FromFileName = path;
        Answer = "350 File exists, ready for destination name.";
    } else {
        Answer = "550 " + Quoted(path) + ": no such file or directory.";
    }
}

void TFtpServer::CommandRNTO(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckRnTo;
    const TFtpString path = Client.ArgumentPath; // a name no listing could show was refused
    if (Params.empty()) {
        Answer = "501 Syntax error in parameter.";
    } else if (FileSystem::DirEntryExists(path, Client.HomeDir)) {
        // The destination is tested before the source, so when the target exists and the source is
        // gone the client gets 553. Renaming an entry to its own name ends here as well.
        Answer = "553 " + Quoted(path) + ": file already exists.";
    } else if (!FileSystem::DirEntryExists(Client.FromFileName, Client.HomeDir)) {
        // Looked up again although RNFR found it: the entry may have been removed or renamed
        // between the two commands.
        Answer = "550 " + Quoted(Client.FromFileName) + ": no such file or directory.";
    } else {
        // Set only when both checks passed. The rename below can still fail and give 450, for
        // instance for a folder where the file system has no no-replace rename, as the hard link
        // used instead does not work on folders.
        Client.ToFileName = path;
        // Never replaces a target, even one that appeared since the check above.
        if (FileSystem::RenameNoReplace(Client.FromFileName, Client.ToFileName, Client.HomeDir))
            Answer =
                "250 File " + Quoted(Client.FromFileName) + " renamed to " + Quoted(Client.ToFileName) + ".";
        else
            Answer = "450 File " + Quoted(Client.FromFileName) + " can't be renamed.";
    }
}

// The tests run from cheapest to the one that changes the disk, and the first that applies decides
// the reply. MakeDir creates just the last name of the path: for a\b with a missing, it fails and
// the client gets 550.
void TFtpServer::CommandMKD(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    try {
        Client.LastCommand = ckMkd;
        const TFtpString path = Client.ArgumentPath;
        if (Params.empty())
            Answer = "501 Syntax error in parameter.";
        else if (HoldsControlCharacter(Params)) // a name no listing could show is never made
            Answer = "550 " + Quoted(path) + ": can't create directory.";
        else if (FileSystem::FileExists(path, Client.HomeDir))
            Answer = "550 " + Quoted(path) + ": file or directory already exists.";
        else if (FileSystem::MakeDir(path, Client.HomeDir))
            Answer = "257 " + Quoted(path) + ": directory created.";
        else
            Answer = "550 " + Quoted(path) + ": can't create directory.";
    } catch (const std::exception& e) {
        // Here the quotes hold the exception's text, not the path as in the other replies, because
        // path is local to the try block.
        Answer = "550 " + Quoted(e.what()) + ": can't create directory.";
    }
}

// DirEntryExists accepts files as well as folders, so a path naming a file passes the second test
// and is turned down by RemoveDir, whose unlinkat with AT_REMOVEDIR takes only folders. A folder
// that still has entries fails there too. Both get "can't remove directory".
void TFtpServer::CommandRMD(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckRmd;
    const TFtpString path = Client.ArgumentPath;
    if (Params.empty())
        Answer = "501 Syntax error in parameter.";
    else if (!FileSystem::DirEntryExists(path, Client.HomeDir))
        Answer = "550 " + Quoted(path) + ": no such directory.";
    else if (FileSystem::RemoveDir(path, Client.HomeDir))
        Answer = "250 " + Quoted(path) + ": directory removed.";
    else
        Answer = "550 " + Quoted(path) + ": can't remove directory.";
}

void TFtpServer::CommandMDTM(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckMdtm;
    const TFtpString path = Client.ArgumentPath; // inside the home folder
    if (Params.empty()) {
        Answer = "501 Syntax error in MDTM parameter.";
    } else if (!FileSystem::FileExists(path, Client.HomeDir)) {
        // A folder also ends here, as FileExists is true only for entries that are not folders;
        // MDTM gives no time for them.
        Answer = "550 " + Quoted(path) + ": no such file or directory.";
    } else {
        try {
            // The file can vanish after the check above, so a failure is still expected here: an
            // empty text and an exception each become a 550, and 213 is sent only with a time in
            // it.
            std::string text = FileUtcTimeText(path, Client.HomeDir);
            Answer = text.empty() ? "550 UTC File time retrieval failed" : "213 " + text;
        } catch (const std::exception& e) {
            Answer = std::string("550 Command failed: ") + e.what() + ".";
        }
    }
}
