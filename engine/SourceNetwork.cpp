/*
 * Reduces a numeric address to its network by clearing the host bits and writing the prefix length
 * after it; text that does not parse comes back unchanged.
 */
#include "SourceNetwork.h"

#include "SocketAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

std::string SourceNetwork(const std::string& address) {
    const auto parsed = SocketAddress::FromNumeric(address);
    if (!parsed) return address;
    char text[INET6_ADDRSTRLEN] = {};
    if (parsed->IsIpv6()) {
        in6_addr a = reinterpret_cast<const sockaddr_in6*>(parsed->Raw())->sin6_addr;
        std::memset(a.s6_addr + 8, 0, 8);
        ::inet_ntop(AF_INET6, &a, text, sizeof text);
        return std::string(text) + "/64";
    }
    in_addr a = reinterpret_cast<const sockaddr_in*>(parsed->Raw())->sin_addr;
    a.s_addr &= htonl(0xFFFFFF00u);
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return std::string(text) + "/24";
}
