// Directory listings: LIST and NLST. The listing is built in memory and then sent like a
// downloaded file.
#include "DataSide.h"
#include "FileSystem.h"
#include "FtpServer.h"
#include "ListingFormat.h"

#include <QBuffer>

#include <algorithm>
#include <array>
#include <climits>
#include <ctime>

namespace {

// A listing of a folder or a name that is not there: answered with the permanent "not available"
// code that clients read as "nothing there", not the transient one they would retry.
class NothingToList : public FtpServerException {
public:
    NothingToList() : FtpServerException("No such file or directory") {}
};

// A listing is held whole until its data connection takes it: a folder whose listing would pass
// the bound is refused instead.
void CheckListingSize(const std::string& text, int64_t limit) {
    if (limit > 0 && static_cast<int64_t>(text.size()) > limit)
        throw FtpServerException("Folder too large to list");
}

} // namespace

void TFtpServer::CommandLIST(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckList;
    ListDirectory(Client, true, Answer, Params);
}

void TFtpServer::CommandNLST(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckNlst;
    ListDirectory(Client, false, Answer, Params);
}

void TFtpServer::ListDirectory(TFtpCtrlSocket& Client, bool Detailed, TFtpString& Answer,
                               TFtpString& Params) {
    // A stream left from an earlier transfer: the engine's own is freed, an owner's is the owner's.
    DataSide::FreeEngineStream(Client);
    Client.DataStream = nullptr;
    bool created = false;
    try {
        std::replace(Params.begin(), Params.end(), '/', '\\');
        // Options such as -l or -la that many clients send before the path are not names.
        Params = StripListingOptions(Params);
        if (OnBuildDirectory) OnBuildDirectory(*this, Client, Params, Detailed);
        if (!Client.DataStream) {
            auto* buffer = new QBuffer;
            buffer->open(QIODevice::ReadWrite);
            Client.DataStream = buffer;
            Client.HasOpenedFile = true;
            created = true;
            WriteListing(Client, Params, Detailed, *buffer);
            if (OnAlterDirectory) OnAlterDirectory(*this, Client, Params, Detailed);
            Client.DataStream->seek(0);
        }
        Client.FilePath.clear();
        Answer = "150 Opening data connection for directory list.";
        StartSending(Client);
    } catch (const NothingToList& e) {
        Answer = std::string("550 Failed: ") + e.what() + ".";
        if (created) DataSide::FreeEngineStream(Client);
    } catch (const std::exception& e) {
        Answer = std::string("451 Failed: ") + e.what() + ".";
        if (created) DataSide::FreeEngineStream(Client);
    }
}

void TFtpServer::WriteListing(TFtpCtrlSocket& Client, const TFtpString& Params, bool Detailed,
                              QIODevice& Stream) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int currentYear = local.tm_year + 1900;

    std::string search =
        Params.empty() ? Client.Directory + "*.*" : BuildFilePath(Client, Client.Directory, Params);
    if (!search.empty() && search.back() == '\\') search += "*.*";
    if (!Client.IsInsideHomeDir(search)) throw FtpServerException("No permission");

    size_t cut = search.rfind('\\');
    std::string dir = cut == std::string::npos ? std::string() : search.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? search : search.substr(cut + 1);
    // A directory named without a closing slash lists its contents, as "sub/" does.
    if (!HasWildcard(pattern) && FileSystem::DirectoryExists(search, Client.HomeDir)) {
        dir = search + "\\";
        pattern = "*.*";
        search = dir + pattern;
    }

    // The whole text is built in one string, then written to the stream at once.
    std::string text;
    bool wildcard = HasWildcard(pattern);
    // A folder or a name that is not there is a failure, not a one-line listing that clients
    // would take for an entry.
    if (!(wildcard ? FileSystem::DirectoryExists(dir, Client.HomeDir)
                   : FileSystem::DirEntryExists(search, Client.HomeDir)))
        throw NothingToList();
    if (!Detailed && wildcard) {
        // Names alone: the directory is read without looking at each entry.
        std::vector<std::string> names;
        FileSystem::ReadDirectoryNames(dir, names, Client.HomeDir);
        text.reserve(names.size() * 16);
        for (const auto& name : names) {
            if (HoldsControlCharacter(name) || !MatchesWildcard(name, pattern)) continue;
            text += name;
            text += "\r\n";
            CheckListingSize(text, Limits.maxListingBytes);
        }
    } else {
        std::vector<FileSystem::Entry> entries;
        if (wildcard)
            FileSystem::ReadDirectory(dir, entries, Client.HomeDir);
        else if (auto entry = FileSystem::Stat(search, Client.HomeDir))
            entries.push_back(std::move(*entry));
        text.reserve(entries.size() * (Detailed ? 64 : 16));
        // The files of one folder are often written within a few seconds of each other: each
        // distinct time is converted to local time once, through a small table of the last ones.
        struct TimeSlot {
            int64_t mtime = INT64_MIN;
            ListingTime time;
        };
        std::array<TimeSlot, 64> times{};
        for (const auto& entry : entries) {
            if (HoldsControlCharacter(entry.name)) continue;
            if (wildcard && !MatchesWildcard(entry.name, pattern)) continue;
            if (!Detailed) {
                text += entry.name;
                text += "\r\n";
                CheckListingSize(text, Limits.maxListingBytes);
                continue;
            }
            TimeSlot& slot = times[static_cast<uint64_t>(entry.mtime) % times.size()];
            if (slot.mtime != entry.mtime) {
                slot.mtime = entry.mtime;
                slot.time = LocalListingTime(entry.mtime);
            }
            AppendListingLine(text, entry, slot.time, currentYear);
            CheckListingSize(text, Limits.maxListingBytes);
        }
    }
    if (text.empty()) text = search + " not found\r\n";
    Stream.write(text.data(), static_cast<qint64>(text.size()));
}
