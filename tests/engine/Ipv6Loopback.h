// Tests over ::1 skip, with a message, on a machine whose loopback has no IPv6.
#pragma once

#include "SocketAddress.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

inline bool Ipv6LoopbackUsable() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto loopback = SocketAddress::FromNumeric("::1");
    const bool usable = ::bind(fd, loopback->Raw(), loopback->RawSize()) == 0;
    ::close(fd);
    return usable;
}

#define SKIP_WITHOUT_IPV6()                                                                                  \
    if (!Ipv6LoopbackUsable()) GTEST_SKIP() << "IPv6 loopback (::1) is not usable on this machine"
