/*
 * Keeps one IPv4 or IPv6 address with its port in a sockaddr_storage, and converts it from and to
 * text, host names and the system's own structures. The family stored there decides whether the
 * bytes are read through V4 or V6, so it has to be set before SetPort, which does nothing for
 * other families. Addresses coming from text or the system pass through UnmapIpv4 where they could
 * be IPv4-mapped IPv6, so one IPv4 peer compares equal whichever kind of socket reported it.
 */
#include "SocketAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

namespace {

// The V4 and V6 helpers reinterpret the same bytes without checking or converting; the caller
// picks the one that fits the family.
sockaddr_in& V4(sockaddr_storage& s) {
    return reinterpret_cast<sockaddr_in&>(s);
}
const sockaddr_in& V4(const sockaddr_storage& s) {
    return reinterpret_cast<const sockaddr_in&>(s);
}
sockaddr_in6& V6(sockaddr_storage& s) {
    return reinterpret_cast<sockaddr_in6&>(s);
}
const sockaddr_in6& V6(const sockaddr_storage& s) {
    return reinterpret_cast<const sockaddr_in6&>(s);
}

// Blocks the calling thread while the system resolves the name. Only the first result is used,
// copied out before the list is freed; no service is passed, so the port is set afterwards.
std::optional<SocketAddress> LookUp(const std::string& host, int family, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
    sockaddr_storage storage{};
    std::memcpy(&storage, res->ai_addr, std::min<size_t>(res->ai_addrlen, sizeof storage));
    freeaddrinfo(res);
    SocketAddress found = SocketAddress::FromSystem(storage);
    found.SetPort(port);
    return found;
}

} // namespace

std::optional<SocketAddress> SocketAddress::FromNumeric(const std::string& text, uint16_t port) {
    SocketAddress a;
    if (inet_pton(AF_INET, text.c_str(), &V4(a.storage_).sin_addr) == 1) {
        a.storage_.ss_family = AF_INET;
    } else if (inet_pton(AF_INET6, text.c_str(), &V6(a.storage_).sin6_addr) == 1) {
        a.storage_.ss_family = AF_INET6;
        // May turn the family into AF_INET, so the port is set after it.
        a.UnmapIpv4();
    } else {
        return std::nullopt;
    }
    a.SetPort(port);
    return a;
}

// Text of the other family is refused, yet an IPv4-mapped text read as AF_INET6 comes back as
// AF_INET. The port is not set here.
std::optional<SocketAddress> SocketAddress::FromNumericOf(int family, const std::string& text) {
    if (family != AF_INET && family != AF_INET6) return std::nullopt;
    SocketAddress a;
    void* raw = family == AF_INET ? static_cast<void*>(&V4(a.storage_).sin_addr)
                                  : static_cast<void*>(&V6(a.storage_).sin6_addr);
    if (inet_pton(family, text.c_str(), raw) != 1) return std::nullopt;
    a.storage_.ss_family = static_cast<sa_family_t>(family);
    a.UnmapIpv4();
    return a;
}

// Numeric text needs no lookup. A name with both kinds of address gives IPv4; IPv6 is asked for
// only when the IPv4 lookup fails.
std::optional<SocketAddress> SocketAddress::Resolve(const std::string& host, uint16_t port) {
    if (auto numeric = FromNumeric(host, port)) return numeric;
    if (auto v4 = LookUp(host, AF_INET, port)) return v4;
    return LookUp(host, AF_INET6, port);
}

SocketAddress SocketAddress::FromSystem(const sockaddr_storage& storage) {
    SocketAddress a;
    if (storage.ss_family == AF_INET)
        V4(a.storage_) = V4(storage);
    else if (storage.ss_family == AF_INET6)
        V6(a.storage_) = V6(storage);
    a.UnmapIpv4();
    return a;
}

// A family other than AF_INET6 falls back to IPv4.
SocketAddress SocketAddress::Any(int family, uint16_t port) {
    SocketAddress a;
    a.storage_.ss_family = static_cast<sa_family_t>(family == AF_INET6 ? AF_INET6 : AF_INET);
    if (family == AF_INET6)
        V6(a.storage_).sin6_addr = in6addr_any;
    else
        V4(a.storage_).sin_addr.s_addr = htonl(INADDR_ANY);
    a.SetPort(port);
    return a;
}

void SocketAddress::UnmapIpv4() {
    if (Family() != AF_INET6 || !IN6_IS_ADDR_V4MAPPED(&V6(storage_).sin6_addr)) return;
    // Copied first, because clearing storage_ wipes the bytes it is read from.
    const sockaddr_in6 mapped = V6(storage_);
    storage_ = {};
    sockaddr_in& plain = V4(storage_);
    plain.sin_family = AF_INET;
    // Both ports are in network order, so no conversion is needed.
    plain.sin_port = mapped.sin6_port;
    // The IPv4 address is the last four of the sixteen bytes, 12 to 15.
    std::memcpy(&plain.sin_addr, &mapped.sin6_addr.s6_addr[12], sizeof plain.sin_addr);
}

bool SocketAddress::IsAny() const {
    if (Family() == AF_INET) return V4(storage_).sin_addr.s_addr == htonl(INADDR_ANY);
    if (Family() == AF_INET6) return IN6_IS_ADDR_UNSPECIFIED(&V6(storage_).sin6_addr);
    return false;
}

std::string SocketAddress::Text() const {
    // Sized for the longest IPv6 text and zeroed, so another family yields an empty string.
    char buf[INET6_ADDRSTRLEN] = {};
    if (Family() == AF_INET)
        inet_ntop(AF_INET, &V4(storage_).sin_addr, buf, sizeof buf);
    else if (Family() == AF_INET6)
        inet_ntop(AF_INET6, &V6(storage_).sin6_addr, buf, sizeof buf);
    return buf;
}

uint16_t SocketAddress::Port() const {
    if (Family() == AF_INET) return ntohs(V4(storage_).sin_port);
    if (Family() == AF_INET6) return ntohs(V6(storage_).sin6_port);
    return 0;
}

void SocketAddress::SetPort(uint16_t port) {
    if (Family() == AF_INET)
        V4(storage_).sin_port = htons(port);
    else if (Family() == AF_INET6)
        V6(storage_).sin6_port = htons(port);
}

socklen_t SocketAddress::RawSize() const {
    if (Family() == AF_INET) return sizeof(sockaddr_in);
    if (Family() == AF_INET6) return sizeof(sockaddr_in6);
    return 0;
}

// Fields are compared one by one, so padding and the IPv6 flow label do not count. The scope does:
// the same link-local address on two interfaces is two addresses.
bool SocketAddress::operator==(const SocketAddress& other) const {
    if (Family() != other.Family() || Port() != other.Port()) return false;
    if (Family() == AF_INET) return V4(storage_).sin_addr.s_addr == V4(other.storage_).sin_addr.s_addr;
    if (Family() == AF_INET6)
        return IN6_ARE_ADDR_EQUAL(&V6(storage_).sin6_addr, &V6(other.storage_).sin6_addr) &&
               V6(storage_).sin6_scope_id == V6(other.storage_).sin6_scope_id;
    return true;
}
