#include "FileSystem.h"

#include "BeneathFolder.h"
#include "NativePath.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef __linux__
#error "not ported: opens below a folder with O_PATH and locks with flock"
#endif

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace FileSystem {

namespace {

using BeneathFolder::Fd;

// A path as the folder it is kept in (opened) and its native text below that folder.
struct Below {
    Fd folder;
    std::string relative;
};

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A path as the native text of the folder it is kept in and its text below that folder.
struct BelowText {
    std::string folder;
    std::string relative;
};

std::optional<BelowText> SplitBelowHome(std::string_view path, std::string_view home) {
    auto native = NativePath::FromEngine(path);
    auto nativeHome = home.empty() ? std::optional<std::string>("/") : NativePath::FromEngine(home);
    if (!native || !nativeHome) {
        errno = ENOENT;
        return std::nullopt;
    }
    const std::string base = WithoutTrailingSlashes(*nativeHome);
    std::string relative;
    if (base == "/" && !native->empty() && (*native)[0] == '/') {
        relative = native->substr(1);
    } else if (*native == base || *native == base + "/") {
        relative.assign(1, '.'); // (assigning "." trips a false -Wrestrict of GCC 12 at -O3)
    } else if (native->size() > base.size() && native->compare(0, base.size(), base) == 0 &&
               (*native)[base.size()] == '/') {
        relative = native->substr(base.size() + 1);
    } else {
        errno = EACCES; // not written below the folder
        return std::nullopt;
    }
    if (relative.empty()) relative.assign(1, '.');
    return BelowText{base, std::move(relative)};
}

std::optional<Below> BelowHome(std::string_view path, std::string_view home) {
    auto text = SplitBelowHome(path, home);
    if (!text) return std::nullopt;
    Below below{Fd(::open(text->folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
                std::move(text->relative)};
    if (!below.folder.Valid()) return std::nullopt;
    return below;
}

// The entry the path names, opened with the flags below its folder.
Fd OpenEntry(std::string_view path, std::string_view home, int flags, mode_t mode = 0) {
    auto below = SplitBelowHome(path, home);
    if (!below) return Fd();
    return Fd(BeneathFolder::OpenBelowPath(below->folder, below->relative, flags, mode));
}

std::optional<BeneathFolder::Parent> ParentOf(std::string_view path, std::string_view home) {
    auto below = BelowHome(path, home);
    if (!below) return std::nullopt;
    return BeneathFolder::OpenParent(below->folder.Get(), below->relative);
}

// A regular file opened without waiting, or nothing (errno EINVAL for any other kind).
Fd OpenRegular(std::string_view path, std::string_view home, int flags, mode_t mode, struct stat& st) {
    // O_NONBLOCK: opening a named pipe would otherwise wait for its other end. It changes nothing
    // for the regular files that are kept.
    Fd fd = OpenEntry(path, home, flags | O_NONBLOCK, mode);
    if (!fd.Valid()) return fd;
    if (::fstat(fd.Get(), &st) != 0) return Fd();
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return Fd();
    }
    return fd;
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

std::optional<Entry> Stat(std::string_view path, std::string_view home) {
    Fd fd = OpenEntry(path, home, O_PATH);
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) return std::nullopt;
    return EntryOf(LastComponent(path), st);
}

int64_t FileSizeOf(std::string_view path, std::string_view home) {
    auto e = Stat(path, home);
    return e && !e->isDir ? e->size : -1;
}

bool FileExists(std::string_view path, std::string_view home) {
    auto e = Stat(path, home);
    return e && !e->isDir;
}

bool DirEntryExists(std::string_view path, std::string_view home) {
    return Stat(path, home).has_value();
}

bool DirectoryExists(std::string_view path, std::string_view home) {
    auto e = Stat(path, home);
    return e && e->isDir;
}

bool RemoveFile(std::string_view path, std::string_view home) {
    auto parent = ParentOf(path, home);
    return parent && ::unlinkat(parent->dir.Get(), parent->name.c_str(), 0) == 0;
}

bool MakeDir(std::string_view path, std::string_view home) {
    auto parent = ParentOf(path, home);
    return parent && ::mkdirat(parent->dir.Get(), parent->name.c_str(), 0777) == 0;
}

bool RemoveDir(std::string_view path, std::string_view home) {
    auto parent = ParentOf(path, home);
    return parent && ::unlinkat(parent->dir.Get(), parent->name.c_str(), AT_REMOVEDIR) == 0;
}

bool RenameNoReplace(std::string_view from, std::string_view to, std::string_view home) {
    auto source = ParentOf(from, home);
    if (!source) return false;
    auto target = ParentOf(to, home);
    if (!target) return false;
    const int fromDir = source->dir.Get(), toDir = target->dir.Get();
    const char *fromName = source->name.c_str(), *toName = target->name.c_str();
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, fromDir, fromName, toDir, toName, RENAME_NOREPLACE) == 0) return true;
    if (errno != ENOSYS && errno != EINVAL) return false;
#endif
    // Without a no-replace rename in the kernel or the file system: a hard link fails when the
    // target exists, so it never replaces one; the old name goes once the new one is there.
    // (Folders cannot be renamed this way.)
    if (::linkat(fromDir, fromName, toDir, toName, 0) != 0) return false;
    if (::unlinkat(fromDir, fromName, 0) != 0) {
        int saved = errno;
        ::unlinkat(toDir, toName, 0);
        errno = saved;
        return false;
    }
    return true;
}

std::optional<std::string> CreateUniqueFile(std::string_view directory, std::string_view prefix,
                                            bool baseMustBeFree, std::string_view home) {
    std::string dir(directory);
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    auto below = BelowHome(dir, home);
    if (!below) return std::nullopt;
    Fd folder(BeneathFolder::Open(below->folder.Get(), below->relative, O_PATH | O_DIRECTORY));
    if (!folder.Valid()) return std::nullopt;
    // Start from the clock, so that two uploads seldom try the same names first, and walk the
    // 65535 names from there.
    auto start = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch() /
                                       std::chrono::microseconds(1));
    for (unsigned i = 0; i < 0xFFFF; ++i) {
        unsigned number = (start + i) % 0xFFFF + 1;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", number);
        const std::string base = std::string(prefix) + hex;
        const std::string name = base + ".tmp";
        if (name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos)
            return std::nullopt;
        struct stat st {};
        if (baseMustBeFree && ::fstatat(folder.Get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        int fd = ::openat(folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return dir + name;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// The directory opened for reading below its folder, as a stream of entries.
DIR* OpenDirectory(std::string_view directory, std::string_view home) {
    Fd fd = OpenEntry(directory, home, O_RDONLY | O_DIRECTORY);
    if (!fd.Valid()) return nullptr;
    DIR* dir = ::fdopendir(fd.Get());
    if (dir) fd.Release();
    return dir;
}

} // namespace

bool ReadDirectory(std::string_view directory, std::vector<Entry>& entries, std::string_view home) {
    DIR* dir = OpenDirectory(directory, home);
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

bool ReadDirectoryNames(std::string_view directory, std::vector<std::string>& names, std::string_view home) {
    DIR* dir = OpenDirectory(directory, home);
    if (!dir) return false;
    while (struct dirent* d = ::readdir(dir))
        names.emplace_back(d->d_name);
    ::closedir(dir);
    return true;
}

int OpenForReading(std::string_view path, int64_t* size, std::string_view home) {
    struct stat st {};
    Fd fd = OpenRegular(path, home, O_RDONLY, 0, st);
    if (!fd.Valid()) return -1;
    if (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) return -1; // an upload is writing it
    if (size) *size = static_cast<int64_t>(st.st_size);
    return fd.Release();
}

int OpenForUpload(std::string_view path, const UploadOpening& how, std::string_view home) {
    int flags = O_WRONLY;
    if (how.append)
        flags |= O_APPEND | O_CREAT;
    else if (how.mustBeNew || (!how.mayReplace && how.offset == 0))
        flags |= O_CREAT | O_EXCL;
    else if (how.offset == 0)
        flags |= O_CREAT; // a resumed upload continues an existing file only
    struct stat st {};
    Fd fd = OpenRegular(path, home, flags, 0666, st);
    if (!fd.Valid()) return -1;
    // Locked before anything changes: a second writer, or a reader, must not see a mix.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return -1;
    if (!how.append) {
        const auto size = static_cast<int64_t>(st.st_size);
        if (how.offset > size || (!how.mayReplace && how.offset != size)) {
            errno = ESPIPE;
            return -1;
        }
        if (how.offset == 0 && size > 0 && ::ftruncate(fd.Get(), 0) != 0) return -1;
        if (how.offset > 0 && ::lseek(fd.Get(), how.offset, SEEK_SET) < 0) return -1;
    }
    return fd.Release();
}

bool SeekTo(int fd, int64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void CloseFile(int fd) {
    ::close(fd);
}

bool WriteAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

int64_t ReadSome(int fd, char* data, size_t len) {
    for (;;) {
        ssize_t n = ::read(fd, data, len);
        if (n >= 0 || errno != EINTR) return n;
    }
}

std::string OpenFailureReason(int error) {
    switch (error) {
    case EWOULDBLOCK:
        return ": another transfer is using it";
    case EEXIST:
        return ": it exists and may not be replaced";
    case ESPIPE:
        return ": the restart offset does not fit the file";
    case EINVAL:
    case ENXIO: // a named pipe without a reader, or a socket
        return ": not a regular file";
    case EXDEV:
        return ": no permission";
    default:
        return {};
    }
}

} // namespace FileSystem
