#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading the argument of PORT: h1,h2,h3,h4,p1,p2.

// Reads one number of a comma-separated list at pos (0-based) and steps past it and its comma.
// Blanks and tabs around the number are skipped; no digit at all reads as 0. False ("unexpected
// char") when something other than a comma follows the number.
bool ReadListNumber(size_t& pos, std::string_view text, uint64_t& value);

struct PortTarget {
    std::string addr; // dotted "h1.h2.h3.h4"
    int port = 0;     // p1 * 256 + p2
};

// The address and port that a PORT argument names. Nothing when the text cannot be read, when
// the address is not peerAddr (a data connection leads back to the client's own host only), or
// when the port lies above 65535 or below 1024 (the well-known ports of services on that host,
// which may trust a connection coming from this machine).
std::optional<PortTarget> ParsePortArgument(std::string_view text, std::string_view peerAddr);
