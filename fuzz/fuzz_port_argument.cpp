// The PORT argument parser. Checked against a model written here: the text is split at commas,
// the first six fields (missing ones read as 0, fields after the sixth ignored) must each be
// blanks or tabs around an optional run of digits; the address must be the client's own,
// written in decimal (leading zeros allowed); p1 <= 255, p2 <= 65535 and 1024 <= p1 * 256 + p2 <= 65535.
// Whatever the text, an accepted target never names another host, a well-known port or a port above
// 65535.
//
// The same text as an EPRT argument is held to the same rule: whatever it says, an accepted target
// is the client's own address (in its one written form) and a port from 1024 to 65535.
//
// Input: byte 0 chooses the client's address; the rest is the argument.
#include "PortArgument.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace {

const char* const kPeers[] = {"127.0.0.1", "192.168.1.20", "10.0.0.255", "0.0.0.0", "::1", "2001:db8::7"};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "PORT argument: %s\n", what);
    std::abort();
}

// The field's number as a decimal text without leading zeros; false when it is no number.
bool FieldNumber(const std::string& field, std::string& number) {
    size_t b = field.find_first_not_of(" \t");
    if (b == std::string::npos) {
        number = "0";
        return true;
    }
    size_t e = field.find_last_not_of(" \t") + 1;
    const std::string digits = field.substr(b, e - b);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const size_t nz = digits.find_first_not_of('0');
    number = nz == std::string::npos ? "0" : digits.substr(nz);
    return true;
}

bool AtMost(const std::string& number, unsigned long limit) {
    return number.size() <= 6 && std::stoul(number) <= limit;
}

std::optional<PortTarget> Model(const std::string& text, const std::string& peer) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() < 6) {
        if (start > text.size()) {
            fields.emplace_back();
            continue;
        }
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    std::string n[6];
    for (int i = 0; i < 6; ++i)
        if (!FieldNumber(fields[static_cast<size_t>(i)], n[i])) return std::nullopt;
    if (n[0] + "." + n[1] + "." + n[2] + "." + n[3] != peer) return std::nullopt;
    if (!AtMost(n[4], 255) || !AtMost(n[5], 65535)) return std::nullopt;
    const unsigned long port = std::stoul(n[4]) * 256 + std::stoul(n[5]);
    if (port < 1024 || port > 65535) return std::nullopt;
    return PortTarget{peer, static_cast<int>(port)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string peer = kPeers[data[0] % (sizeof kPeers / sizeof kPeers[0])];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto got = ParsePortArgument(text, peer);
    const auto want = Model(text, peer);
    if (got && (got->addr != peer || got->port < 1024 || got->port > 65535)) Fail("target outside the rules");
    if (got.has_value() != want.has_value())
        Fail(got ? "accepted a text the model refuses" : "refused a valid text");
    if (got && got->port != want->port) Fail("wrong port");
    const auto extended = ParseEprtArgument(text, peer);
    if (const auto* target = std::get_if<PortTarget>(&extended))
        if (target->addr != peer || target->port < 1024 || target->port > 65535)
            Fail("EPRT target outside the rules");
    return 0;
}
