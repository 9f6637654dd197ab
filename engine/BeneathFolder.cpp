#include "BeneathFolder.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#else
#error "not ported: the walk needs O_PATH and /proc/self/fd"
#endif

namespace BeneathFolder {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

// The system follows at most 40 links in one path; so does the walk.
constexpr int MaxLinks = 40;

void AppendComponents(std::string_view path, std::deque<std::string>& parts, bool atFront) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) found.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (atFront)
        parts.insert(parts.begin(), found.begin(), found.end());
    else
        parts.insert(parts.end(), found.begin(), found.end());
}

// The text of the link that fd (opened with O_PATH | O_NOFOLLOW) stands for.
bool ReadLink(int fd, std::string& target) {
    char buffer[4096];
    ssize_t n = ::readlinkat(fd, "", buffer, sizeof buffer);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) {
        if (n >= 0) errno = ENAMETOOLONG;
        return false;
    }
    target.assign(buffer, static_cast<size_t>(n));
    return true;
}

// Where the folder lies on disk, for absolute links that may lead back inside it.
bool FolderPath(int folder, std::string& path) {
    char buffer[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    ssize_t n = ::readlink(self.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    path.assign(buffer, static_cast<size_t>(n));
    return !path.empty() && path[0] == '/';
}

} // namespace

int OpenByWalking(int folder, std::string_view relative, int flags, mode_t mode) {
    flags |= O_CLOEXEC;
    std::deque<std::string> parts;
    AppendComponents(relative, parts, false);
    std::vector<Fd> entered; // the folders entered below `folder`; the walk stands in the last one
    int links = 0;
    auto here = [&] { return entered.empty() ? folder : entered.back().Get(); };
    if (parts.empty()) return ::openat(folder, ".", flags, mode);
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        const bool last = parts.empty();
        if (part == "." || part == "..") {
            if (part == "..") {
                if (entered.empty()) {
                    errno = EXDEV; // above the folder
                    return -1;
                }
                entered.pop_back();
            }
            if (last) return ::openat(here(), ".", flags, mode);
            continue;
        }
        Fd entry;
        if (last && (flags & O_PATH) == 0) {
            // The entry itself with the caller's flags; only a link makes this fail with ELOOP.
            int fd = ::openat(here(), part.c_str(), flags | O_NOFOLLOW, mode);
            if (fd >= 0) return fd;
            if (errno != ELOOP) return -1;
        }
        entry = Fd(::openat(here(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.Valid()) return -1;
        struct stat st {};
        if (::fstat(entry.Get(), &st) != 0) return -1;
        if (S_ISLNK(st.st_mode)) {
            if (++links > MaxLinks) {
                errno = ELOOP;
                return -1;
            }
            std::string target;
            if (!ReadLink(entry.Get(), target)) return -1;
            if (!target.empty() && target[0] == '/') {
                // An absolute link: followed only when it names a place below the folder.
                std::string base;
                if (!FolderPath(folder, base)) {
                    errno = EXDEV;
                    return -1;
                }
                const bool below = base == "/" || target == base ||
                                   (target.size() > base.size() &&
                                    target.compare(0, base.size(), base) == 0 && target[base.size()] == '/');
                if (!below) {
                    errno = EXDEV;
                    return -1;
                }
                entered.clear();
                target = target.substr(base == "/" ? 1 : base.size());
            }
            AppendComponents(target, parts, true);
            if (parts.empty()) parts.emplace_back("."); // a link to the folder itself
            continue;
        }
        if (last) {
            // O_PATH was asked for: the entry found is the answer.
            if ((flags & O_DIRECTORY) && !S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return -1;
            }
            return entry.Release();
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        entered.push_back(std::move(entry));
    }
    return ::openat(here(), ".", flags, mode);
}

int Open(int folder, std::string_view relative, int flags, mode_t mode) {
#if defined(__linux__) && defined(SYS_openat2)
    static bool kernelWalks = true; // cleared once the kernel turns out not to have openat2
    if (kernelWalks) {
        const std::string path = relative.empty() ? std::string(".") : std::string(relative);
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd = -1;
        // EAGAIN: a rename somewhere on the system raced the walk; the kernel asks for a retry.
        for (int attempt = 0; attempt < 16; ++attempt) {
            fd = ::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
            if (fd >= 0 || errno != EAGAIN) break;
        }
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == ENOSYS || errno == EPERM) {
            kernelWalks = false;
        } else if (errno != EXDEV) {
            return -1;
        }
        // EXDEV: the kernel refuses every absolute link, also one that names a place inside;
        // the walk below follows those and refuses the rest.
    }
#endif
    return OpenByWalking(folder, relative, flags, mode);
}

namespace {

bool HasDotDot(std::string_view relative) {
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        if (relative.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

} // namespace

int OpenBelowPath(std::string_view folderPath, std::string_view relative, int flags, mode_t mode) {
#if defined(__linux__) && defined(SYS_openat2)
    static bool kernelWalks = true; // cleared once the kernel turns out not to have openat2
    if (kernelWalks && !folderPath.empty() && folderPath[0] == '/' && !HasDotDot(relative)) {
        std::string path(folderPath);
        if (path.back() != '/') path += '/';
        path += relative.empty() ? std::string_view(".") : relative;
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == ENOSYS || errno == EPERM) kernelWalks = false;
        // ELOOP: a link on the way, which the walk below the folder follows or refuses. Any other
        // failure is the entry's own (missing, not a folder, no permission), found the same way
        // below the folder.
        if (errno != ELOOP && errno != ENOSYS && errno != EPERM && errno != EAGAIN) return -1;
    }
#endif
    Fd folder(::open(std::string(folderPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) return -1;
    return Open(folder.Get(), relative, flags, mode);
}

std::optional<Parent> OpenParent(int folder, std::string_view relative) {
    while (!relative.empty() && relative.back() == '/')
        relative.remove_suffix(1);
    const size_t cut = relative.rfind('/');
    const std::string_view name = cut == std::string_view::npos ? relative : relative.substr(cut + 1);
    const std::string_view dir =
        cut == std::string_view::npos ? std::string_view(".") : relative.substr(0, cut);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return std::nullopt;
    }
    Fd fd(Open(folder, dir.empty() ? std::string_view(".") : dir, O_PATH | O_DIRECTORY));
    if (!fd.Valid()) return std::nullopt;
    return Parent{std::move(fd), std::string(name)};
}

} // namespace BeneathFolder
