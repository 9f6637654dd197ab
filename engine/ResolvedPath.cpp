#include "ResolvedPath.h"

#include "NativePath.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#else
#error "not ported: links are resolved with realpath and lstat over slash-separated paths"
#endif

namespace ResolvedPath {

namespace {

std::string ParentOf(const std::string& path) {
    const size_t cut = path.rfind('/');
    return cut == 0 || cut == std::string::npos ? std::string("/") : path.substr(0, cut);
}

std::optional<std::string> RealPath(const std::string& native) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(native.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

} // namespace

namespace {

// Follows the components of the native path from position start on, resolved so far to `at`
// (a real folder with no link in it).
std::optional<std::string> WalkFrom(const std::string& native, std::string at, size_t start) {
    bool missing = false; // below the first missing name, the rest is kept as text
    while (start <= native.size()) {
        size_t end = native.find('/', start);
        if (end == std::string::npos) end = native.size();
        const std::string part = native.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            at = ParentOf(at);
            continue;
        }
        const std::string next = at == "/" ? "/" + part : at + "/" + part;
        if (missing) {
            at = next;
            continue;
        }
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
            missing = true; // the system cannot pass through it; a command may only create it
            at = next;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            auto target = RealPath(next);
            if (!target) return std::nullopt; // leads nowhere (or in a loop): an upload would follow it
            at = *target;
        } else {
            at = next;
        }
    }
    return at;
}

} // namespace

std::optional<std::string> OnDisk(std::string_view enginePath) {
    const auto native = NativePath::FromEngine(enginePath);
    if (!native || native->empty() || (*native)[0] != '/') return std::nullopt;
    return WalkFrom(*native, "/", 1);
}

namespace {

// True when the path, read as text, is the folder or lies below it.
bool AtOrBelow(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// True when the path names its place directly: absolute, without "." or ".." components and
// without empty ones (a trailing slash aside).
bool PlainText(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    size_t start = 1;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// True when the path exists and the system reaches it without passing through any symbolic link
// (one call on Linux 5.6 and later). False when it passes one, does not exist, or cannot tell.
bool ReachedWithoutLinks(const std::string& path) {
#if defined(__linux__) && defined(SYS_openat2)
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd < 0) return false;
    ::close(static_cast<int>(fd));
    return true;
#else
    (void)path;
    return false;
#endif
}

} // namespace

bool StaysInside(std::string_view enginePath, std::string_view engineFolder) {
    const auto nativeFolder = NativePath::FromEngine(engineFolder);
    if (!nativeFolder) return true;
    const auto native = NativePath::FromEngine(enginePath);
    const std::string plainFolder = WithoutTrailingSlashes(*nativeFolder);
    // The common case first: a path written below the folder that the system reaches without a
    // link is where its text says, so inside.
    if (native && PlainText(*native) && PlainText(plainFolder)) {
        const std::string plainPath = WithoutTrailingSlashes(*native);
        if (AtOrBelow(plainPath, plainFolder) && ReachedWithoutLinks(plainPath)) return true;
    }
    const auto folder = RealPath(*nativeFolder);
    if (!folder) return true; // nothing below a folder that does not exist can be reached
    if (!native) return true;
    // The folder was just resolved: when its own name holds no link, a path written below it
    // needs only the components under the folder looked at.
    const bool below = plainFolder == *folder && plainFolder != "/" && *native != plainFolder &&
                       AtOrBelow(*native, plainFolder);
    const auto path = below ? WalkFrom(*native, plainFolder, plainFolder.size() + 1) : OnDisk(enginePath);
    return path && AtOrBelow(*path, *folder);
}

} // namespace ResolvedPath
