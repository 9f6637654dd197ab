/*
 * Streams a slice of an open file: each read continues where the last stopped, until the count is
 * used up.
 */
#include "WebBody.h"

#include "FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

FileBody::FileBody(int fd, int64_t offset, int64_t count) : fd_(fd), offset_(offset), left_(count) {}

FileBody::~FileBody() {
    FileSystem::CloseFile(fd_);
}

bool FileBody::Read(std::string& out, size_t wanted) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(wanted)));
    if (count == 0) return true;
    const size_t start = out.size();
    out.resize(start + count);
    ssize_t n;
    do {
        // pread takes the offset as an argument, so the descriptor's own position is neither used
        // nor moved.
        n = ::pread(fd_, out.data() + start, count, offset_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) { // an error, or the file became shorter while it was sent
        out.resize(start);
        return false;
    }
    // A short read is kept; the next call continues after it.
    out.resize(start + static_cast<size_t>(n));
    offset_ += n;
    left_ -= n;
    return true;
}
