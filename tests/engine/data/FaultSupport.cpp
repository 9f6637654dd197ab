#include "FaultSupport.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int FreeRangeStart(int size) {
    // Test processes run side by side: each starts looking at a place of its own, or two of them
    // would find the same free ports and take them at once. The places lie below the system's
    // range for outgoing connections (32768 and up), so no other test's connection is given one.
    constexpr int kFirst = 10000, kSpan = 20000, kStep = 97;
    const int offset = static_cast<int>(::getpid() % (kSpan / kStep)) * kStep;
    for (int i = 0; i < kSpan; i += kStep) {
        const int start = kFirst + (offset + i) % kSpan;
        bool free = true;
        for (int p = start; p < start + size && free; ++p) {
            int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(p));
            free = ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(probe);
        }
        if (free) return start;
    }
    return 0;
}

int PasvPortOf(const std::string& reply227) {
    unsigned h[4], p[2];
    auto open = reply227.find('(');
    if (open == std::string::npos || std::sscanf(reply227.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h[0], &h[1],
                                                 &h[2], &h[3], &p[0], &p[1]) != 6)
        return -1;
    return static_cast<int>(p[0] * 256 + p[1]);
}
