// SocketAddress: an IPv4 or IPv6 address with a port, in the form the system takes. The socket
// layer builds and reads these; everything above it sees addresses as text ("192.0.2.7", "::1").
// An IPv4 address that arrives mapped into IPv6 (::ffff:a.b.c.d, from a listener that takes both
// families) is stored as the plain IPv4 address it stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/socket.h>

class SocketAddress {
public:
    SocketAddress() = default; // no family: holds nothing

    // Numeric text of either family; nothing for a host name or bad text.
    static std::optional<SocketAddress> FromNumeric(const std::string& text, uint16_t port = 0);
    // Numeric text of the one family given (AF_INET or AF_INET6); nothing for anything else.
    static std::optional<SocketAddress> FromNumericOf(int family, const std::string& text);
    // Numeric text, else a host name looked up (IPv4 first, then IPv6); nothing when unknown.
    static std::optional<SocketAddress> Resolve(const std::string& host, uint16_t port = 0);
    // What the system filled in (accept, getsockname, getpeername).
    static SocketAddress FromSystem(const sockaddr_storage& storage);
    // The wildcard address of a family (0.0.0.0 or ::).
    static SocketAddress Any(int family, uint16_t port = 0);

    int Family() const { return storage_.ss_family; } // AF_INET, AF_INET6 or AF_UNSPEC
    bool IsIpv6() const { return Family() == AF_INET6; }
    bool IsAny() const;       // 0.0.0.0 or ::
    std::string Text() const; // without brackets or port; "" when empty
    uint16_t Port() const;
    void SetPort(uint16_t port);

    // For the system calls of the socket layer.
    const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t RawSize() const;

    bool operator==(const SocketAddress& other) const; // family, address and port

private:
    void UnmapIpv4();
    sockaddr_storage storage_{};
};
