/*
 * Produces a ZIP of a folder tree piece by piece as the connection asks for it. Read either sends
 * more of the open file or lets NextEntry write the next header; libarchive passes the resulting
 * bytes to WriteToOutput, which appends them to the caller's string. The stack levels_ holds one
 * listing for each folder being walked, so the tree is visited depth first without recursion. An
 * error while writing sets failed_, which ends the body for good, because bytes already sent
 * cannot be taken back.
 */
#include "WebZip.h"

#include "FileSystem.h"
#include "WebPaths.h"
#include "core/AccessPolicy.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

constexpr size_t FilePiece = 64 * 1024;

la_ssize_t WriteToOutput(struct archive*, void* self, const void* buffer, size_t length) {
    std::string* out = static_cast<ZipBody*>(self)->Output();
    // Without an output string the bytes are dropped but still reported as written, so libarchive
    // can finish closing during destruction.
    if (out) out->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

} // namespace

ZipBody::ZipBody(AccessPolicy* policy, std::string home, std::vector<std::string> folder)
    : policy_(policy), home_(std::move(home)), baseDepth_(folder.size()) {
    struct archive* a = archive_write_new();
    if (!a) return;
    // Storing keeps file data unchanged, and a block size of 0 makes libarchive pass output on
    // without gathering it into blocks.
    if (archive_write_set_format_zip(a) != ARCHIVE_OK ||
        archive_write_set_options(a, "zip:compression=store") != ARCHIVE_OK ||
        archive_write_set_bytes_per_block(a, 0) != ARCHIVE_OK ||
        archive_write_open2(a, this, nullptr, WriteToOutput, nullptr, nullptr) != ARCHIVE_OK) {
        archive_write_free(a);
        return;
    }
    archive_ = a;
    // If the top folder cannot be read, archive_ goes back to null, which is how Ready tells the
    // caller.
    if (!OpenLevel(std::move(folder))) {
        archive_write_free(archive_);
        archive_ = nullptr;
    }
}

ZipBody::~ZipBody() {
    if (fd_ >= 0) FileSystem::CloseFile(fd_);
    if (archive_) {
        out_ = nullptr;
        archive_write_free(archive_); // closes it too when it was not closed
    }
}

std::string ZipBody::ZipName(const std::vector<std::string>& names, bool folder) const {
    std::string name;
    // Names start below the chosen folder: with baseDepth_ 1, {"music","live","a.mp3"} becomes
    // "live/a.mp3". A folder's closing slash marks it as one in the ZIP.
    for (size_t i = baseDepth_; i < names.size(); ++i) {
        if (!name.empty()) name += '/';
        name += names[i];
    }
    if (folder) name += '/';
    return name;
}

bool ZipBody::OpenLevel(std::vector<std::string> names) {
    Level level;
    level.names = std::move(names);
    std::vector<std::string> found;
    if (!FileSystem::ReadDirectoryNames(WebPaths::EnginePath(home_, level.names, true), found, home_))
        return false;
    for (std::string& name : found)
        if (WebPaths::IsPlainName(name)) level.entries.push_back(std::move(name));
    // Directory reading promises no order; sorting makes the order of entries predictable.
    std::sort(level.entries.begin(), level.entries.end());
    levels_.push_back(std::move(level));
    return true;
}

// Writes the next entry's header (and opens its file); false when every entry is written.
bool ZipBody::NextEntry() {
    while (!levels_.empty()) {
        Level& level = levels_.back();
        if (level.next >= level.entries.size()) {
            levels_.pop_back();
            continue;
        }
        std::vector<std::string> names = level.names;
        // The index moves on before any check, so an entry skipped below is not tried again.
        names.push_back(level.entries[level.next++]);
        const std::string folderPath = WebPaths::EnginePath(home_, names, true);
        const std::string filePath = WebPaths::EnginePath(home_, names, false);
        const auto stat = FileSystem::Stat(filePath, home_);
        // The entry may have vanished since the listing was read; it is left out and the archive
        // goes on.
        if (!stat) continue;
        bool allowed = true;
        policy_->Validate(AccessPolicy::Right::None, stat->isDir ? folderPath : filePath, allowed);
        if (!allowed) continue; // a link leading outside: left out, as a listing leaves it out
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, ZipName(names, stat->isDir).c_str());
        archive_entry_set_mtime(entry, stat->mtime, 0);
        if (stat->isDir) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            archive_entry_set_size(entry, 0);
            const bool written = archive_write_header(archive_, entry) == ARCHIVE_OK;
            archive_entry_free(entry);
            if (!written) return failed_ = true, false;
            // OpenLevel may move the storage of levels_, so the reference level must not be used
            // after this. A folder at depth 32 gets its entry but is not entered. One that cannot
            // be read likewise stays as an empty entry.
            if (names.size() - baseDepth_ < MaxDepth) OpenLevel(names);
            return true;
        }
        int64_t size = 0;
        const int fd = FileSystem::OpenForReading(filePath, &size, home_);
        if (fd < 0) {
            archive_entry_free(entry);
            continue; // held by an upload, or not a regular file
        }
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, size);
        const bool written = archive_write_header(archive_, entry) == ARCHIVE_OK;
        archive_entry_free(entry);
        if (!written) {
            FileSystem::CloseFile(fd);
            return failed_ = true, false;
        }
        // Read takes over the descriptor and closes it once fileLeft_ reaches 0, which for an
        // empty file is its next step.
        fd_ = fd;
        fileLeft_ = size;
        fileOffset_ = 0;
        return true;
    }
    return false;
}

bool ZipBody::Read(std::string& out, size_t wanted) {
    if (!archive_ || failed_) return false;
    out_ = &out;
    const size_t start = out.size();
    // wanted is a threshold, not a limit: with 100000 wanted, two full pieces of 65536 bytes can
    // be added before the loop stops.
    while (!finished_ && out.size() - start < wanted) {
        if (fd_ >= 0) {
            if (fileLeft_ == 0) {
                FileSystem::CloseFile(fd_);
                fd_ = -1;
                if (archive_write_finish_entry(archive_) != ARCHIVE_OK) failed_ = true;
                continue;
            }
            // Never asks for more than the header announced, so a file that grows meanwhile is
            // sent at its first size.
            chunk_.resize(static_cast<size_t>(std::min<int64_t>(fileLeft_, FilePiece)));
            ssize_t n;
            do {
                n = ::pread(fd_, chunk_.data(), chunk_.size(), fileOffset_);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) { // the file shrank while it was sent: the ZIP would be wrong
                failed_ = true;
                break;
            }
            if (archive_write_data(archive_, chunk_.data(), static_cast<size_t>(n)) != n) {
                failed_ = true;
                break;
            }
            fileOffset_ += n;
            fileLeft_ -= n;
            continue;
        }
        if (!NextEntry()) {
            if (failed_) break;
            // Closing writes the central directory, without which the ZIP cannot be read properly,
            // so it must happen while out_ is still set.
            if (archive_write_close(archive_) != ARCHIVE_OK) failed_ = true;
            finished_ = true;
        }
    }
    // The caller's string may be gone by the next call, so its address is not kept.
    out_ = nullptr;
    return !failed_;
}
