/*
 * Walks /proc/self/fd, either to count the process's descriptors or to map them to their link
 * targets, and keeps a process-wide list of targets to ignore. Neither the count nor the map
 * applies that list; callers filter with IsIgnoredDescriptor.
 */
#include "OpenDescriptors.h"

#include <algorithm>
#include <dirent.h>
#include <unistd.h>
#include <vector>

namespace {

// Calls visit(fd) for each open descriptor but the listing's own.
template <typename Visit> void ForEachFd(Visit visit) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    const int own = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        // Skips "." and "..", on which std::stoi would throw.
        if (e->d_name[0] == '.') continue;
        const int fd = std::stoi(e->d_name);
        if (fd != own) visit(fd);
    }
    ::closedir(dir);
}

} // namespace

int OpenFdCount() {
    int count = 0;
    ForEachFd([&](int) { ++count; });
    return count;
}

std::map<int, std::string> OpenFds() {
    std::map<int, std::string> fds;
    ForEachFd([&](int fd) {
        char target[512];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        // readlink adds no terminating null, so the string is built from the returned length; a
        // target beyond 512 bytes is cut.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        fds[fd] = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("?");
    });
    return fds;
}

namespace {

std::vector<std::string>& Ignored() {
    // Built on first call, so it is ready even during another file's static initialization.
    static std::vector<std::string> targets;
    return targets;
}

} // namespace

void IgnoreDescriptorsLike(const std::string& target) {
    Ignored().push_back(target);
}

bool IsIgnoredDescriptor(const std::string& target) {
    const auto& targets = Ignored();
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}
