#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Reading the arguments of PORT (h1,h2,h3,h4,p1,p2) and EPRT (|1|h1.h2.h3.h4|port| or
// |2|ipv6-address|port|, with any printable character as the delimiter).

// Reads one number of a comma-separated list at pos (0-based) and steps past it and its comma.
// Blanks and tabs around the number are skipped; no digit at all reads as 0. False ("unexpected
// char") when something other than a comma follows the number.
bool ReadListNumber(size_t& pos, std::string_view text, uint64_t& value);

struct PortTarget {
    std::string addr; // "h1.h2.h3.h4", or an IPv6 address as the system writes it
    int port = 0;
};

// Whether the data connection may lead to addr and port: only to peerAddr (the client's own
// host) and to none of its well-known ports below 1024, whose services may trust a connection
// coming from this machine. Both PORT and EPRT are held to it.
std::optional<PortTarget> AllowedDataTarget(std::string addr, uint64_t port, std::string_view peerAddr);

// The address and port that a PORT argument names. Nothing when the text cannot be read, when
// the port lies above 65535 or when AllowedDataTarget refuses them.
std::optional<PortTarget> ParsePortArgument(std::string_view text, std::string_view peerAddr);

enum class EprtRefusal {
    BadSyntax,       // not three fields between four delimiters, or a field that cannot be read
    UnknownProtocol, // a network protocol other than 1 (IPv4) and 2 (IPv6)
    NotAllowed,      // AllowedDataTarget refuses the address or the port
};

// The address and port that an EPRT argument names, or why it is refused.
std::variant<PortTarget, EprtRefusal> ParseEprtArgument(std::string_view text, std::string_view peerAddr);
