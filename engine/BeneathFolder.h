// Opening entries below an open folder so that the walk can never leave it, not even when a
// symbolic link on the way is changed between a check and the open. The kernel does the walk
// where it can (openat2 with RESOLVE_BENEATH, Linux 5.6 and later); elsewhere the walk goes one
// component at a time without following any link blindly: each link met is read and followed
// here, and one that leads above the folder ends the walk.
//
// Links that stay inside are followed, relative or absolute, and ".." after a link leads to the
// parent of its target, as the system resolves it. Paths here are native and relative to the
// folder ("sub/name", "." for the folder itself).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace BeneathFolder {

// A file descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();

private:
    int fd_ = -1;
};

// Opens the entry at `relative` below the folder `folder` with open(2)'s flags (O_CLOEXEC is
// added). -1 with errno set when it cannot; EXDEV when the walk would leave the folder.
int Open(int folder, std::string_view relative, int flags, mode_t mode = 0);

// Opens the entry at `relative` below the folder named by the absolute path `folderPath`, as Open
// does below the folder's descriptor. Where the kernel reaches the entry from the root without
// meeting any link, and `relative` has no ".." in it, the entry is where the text says, below the
// folder, and one call opens it; otherwise (a link on the way, in the folder's own path too) the
// folder is opened and the walk goes below its descriptor.
int OpenBelowPath(std::string_view folderPath, std::string_view relative, int flags, mode_t mode = 0);

// The folder that holds the last component of `relative`, opened (O_PATH) below `folder`, and
// that component's name. Nothing (errno set) when the folder cannot be opened or the last
// component is not a plain name ("", "." or "..").
struct Parent {
    Fd dir;
    std::string name;
};
std::optional<Parent> OpenParent(int folder, std::string_view relative);

// The walk without the kernel's help, for systems without openat2 (and to test it alone).
int OpenByWalking(int folder, std::string_view relative, int flags, mode_t mode = 0);

} // namespace BeneathFolder
