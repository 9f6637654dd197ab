#include "FileSystem.h"

#include "NativePath.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace FileSystem {

namespace {

std::optional<std::string> Native(std::string_view path) {
    auto native = NativePath::FromEngine(path);
    if (!native) errno = ENOENT;
    return native;
}

Entry EntryOf(std::string name, const struct stat& st) {
    Entry e;
    e.name = std::move(name);
    e.isDir = S_ISDIR(st.st_mode);
    e.readOnly = (st.st_mode & S_IWUSR) == 0;
    e.size = e.isDir ? 0 : static_cast<int64_t>(st.st_size);
    e.mtime = static_cast<int64_t>(st.st_mtime);
    return e;
}

std::string LastComponent(std::string_view path) {
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/'))
        path.remove_suffix(1);
    auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

} // namespace

std::optional<Entry> Stat(std::string_view path) {
    auto native = Native(path);
    struct stat st {};
    if (!native || ::stat(native->c_str(), &st) != 0) return std::nullopt;
    return EntryOf(LastComponent(path), st);
}

int64_t FileSizeOf(std::string_view path) {
    auto e = Stat(path);
    return e && !e->isDir ? e->size : -1;
}

bool FileExists(std::string_view path) {
    auto e = Stat(path);
    return e && !e->isDir;
}

bool DirEntryExists(std::string_view path) {
    return Stat(path).has_value();
}

bool DirectoryExists(std::string_view path) {
    auto e = Stat(path);
    return e && e->isDir;
}

bool RemoveFile(std::string_view path) {
    auto native = Native(path);
    return native && ::unlink(native->c_str()) == 0;
}

bool MakeDir(std::string_view path) {
    auto native = Native(path);
    return native && ::mkdir(native->c_str(), 0777) == 0;
}

bool RemoveDir(std::string_view path) {
    auto native = Native(path);
    return native && ::rmdir(native->c_str()) == 0;
}

bool RenameNoReplace(std::string_view from, std::string_view to) {
    auto nativeFrom = Native(from), nativeTo = Native(to);
    if (!nativeFrom || !nativeTo) return false;
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, nativeFrom->c_str(), AT_FDCWD, nativeTo->c_str(),
                  RENAME_NOREPLACE) == 0)
        return true;
    if (errno != ENOSYS && errno != EINVAL) return false;
#endif
    // Without a no-replace rename in the kernel or the file system: a hard link fails when the
    // target exists, so it never replaces one; the old name goes once the new one is there.
    if (::link(nativeFrom->c_str(), nativeTo->c_str()) != 0) return false;
    if (::unlink(nativeFrom->c_str()) != 0) {
        int saved = errno;
        ::unlink(nativeTo->c_str());
        errno = saved;
        return false;
    }
    return true;
}

std::optional<std::string> CreateUniqueFile(std::string_view directory, std::string_view prefix,
                                            bool baseMustBeFree) {
    std::string dir(directory);
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    // Start from the clock, as the classic service does, and walk the 65535 names from there.
    auto start = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch() /
                                       std::chrono::microseconds(1));
    for (unsigned i = 0; i < 0xFFFF; ++i) {
        unsigned number = (start + i) % 0xFFFF + 1;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", number);
        std::string base = dir + std::string(prefix) + hex;
        std::string path = base + ".tmp";
        auto native = Native(path);
        if (!native) return std::nullopt;
        if (baseMustBeFree && DirEntryExists(base)) continue;
        int fd = ::open(native->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

bool ReadDirectory(std::string_view directory, std::vector<Entry>& entries) {
    auto native = Native(directory);
    if (!native) return false;
    DIR* dir = ::opendir(native->c_str());
    if (!dir) return false;
    int dirFd = ::dirfd(dir);
    while (struct dirent* d = ::readdir(dir)) {
        struct stat st {};
        // Follow links as the system does; a dangling link is still listed, as the link itself.
        if (::fstatat(dirFd, d->d_name, &st, 0) != 0 &&
            ::fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back(EntryOf(d->d_name, st));
    }
    ::closedir(dir);
    return true;
}

bool ReadDirectoryNames(std::string_view directory, std::vector<std::string>& names) {
    auto native = Native(directory);
    if (!native) return false;
    DIR* dir = ::opendir(native->c_str());
    if (!dir) return false;
    while (struct dirent* d = ::readdir(dir))
        names.emplace_back(d->d_name);
    ::closedir(dir);
    return true;
}

int OpenForReading(std::string_view path, int64_t* size) {
    auto native = Native(path);
    if (!native) return -1;
    int fd = ::open(native->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    if (size) *size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
    return fd;
}

int CreateForWriting(std::string_view path) {
    auto native = Native(path);
    if (!native) return -1;
    return ::open(native->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int OpenForWriting(std::string_view path) {
    auto native = Native(path);
    if (!native) return -1;
    return ::open(native->c_str(), O_WRONLY | O_CLOEXEC);
}

} // namespace FileSystem
