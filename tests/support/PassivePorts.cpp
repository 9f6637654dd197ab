#include "PassivePorts.h"

#include "OpenDescriptors.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

std::optional<PasvTarget> ReadPasvReply(const std::string& reply) {
    unsigned h[4], p[2];
    const size_t open = reply.find('(');
    if (open == std::string::npos || std::sscanf(reply.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h[0], &h[1],
                                                 &h[2], &h[3], &p[0], &p[1]) != 6)
        return std::nullopt;
    for (unsigned part : {h[0], h[1], h[2], h[3], p[0], p[1]})
        if (part > 255) return std::nullopt;
    return PasvTarget{(h[0] << 24) | (h[1] << 16) | (h[2] << 8) | h[3], static_cast<int>(p[0] * 256 + p[1])};
}

int PasvPortOf(const std::string& reply) {
    const auto target = ReadPasvReply(reply);
    return target ? target->port : -1;
}

namespace {

// Test programs run side by side, each looking for ports on the same places: a place found free
// by one could be taken by another before the first one binds it (or between two of its own
// starts). A place is therefore also claimed with a lock file held until the program ends; places
// another running program holds are passed over. Where no lock file can be made, the bind test
// alone decides, as before.
bool ClaimPlace(int start) {
    static std::map<int, int> held; // place -> lock file, kept open for the program's life
    if (held.count(start)) return true;
    const std::string name = "/tmp/brindle-test-port-" + std::to_string(start) + ".lock";
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    held[start] = fd;
    IgnoreDescriptorsLike(name); // kept on purpose: no test's descriptor left open
    return true;
}

bool LoopbackPortFree(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(probe);
    return free;
}

} // namespace

int FreeRangeStart(int size) {
    // The places lie from 10000 to 29999, below the system's range for outgoing connections
    // (32768 and up here), 97 ports apart (more than any range a test asks for); the process id
    // chooses where the search starts.
    constexpr int kFirst = 10000, kSpan = 20000, kStep = 97;
    const int offset = static_cast<int>(::getpid() % (kSpan / kStep)) * kStep;
    for (int i = 0; i < kSpan; i += kStep) {
        const int start = kFirst + (offset + i) % kSpan;
        bool free = true;
        for (int p = start; p < start + size && free; ++p)
            free = LoopbackPortFree(p);
        if (free && ClaimPlace(start)) return start;
    }
    return 0;
}
