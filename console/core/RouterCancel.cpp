#include "core/RouterCancel.h"

#include <sys/eventfd.h>
#include <unistd.h>

RouterCancel::RouterCancel() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RouterCancel::~RouterCancel() {
    if (fd_ >= 0) close(fd_);
}

void RouterCancel::Cancel() {
    cancelled_.store(true);
    if (fd_ >= 0) {
        const eventfd_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
    }
}
