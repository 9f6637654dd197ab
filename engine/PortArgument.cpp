/*
 * Turns the text of a PORT or EPRT argument into a data connection target, or refuses it. PORT
 * text is read number by number with a shared position, while EPRT text is cut into three fields
 * at its own delimiter. Both paths end in AllowedDataTarget, which compares addresses as text, so
 * each first rebuilds the address in a uniform spelling.
 */
#include "PortArgument.h"

#include "SocketAddress.h"

#include <sys/socket.h>

namespace {

void SkipBlanks(size_t& pos, std::string_view text) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
}

bool AllDigits(std::string_view text) {
    // Without this test an empty field would pass the loop, and std::stoul throws on an empty
    // port.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

bool ReadListNumber(size_t& pos, std::string_view text, uint64_t& value) {
    constexpr uint64_t Ceiling = UINT64_MAX / 10 - 10; // very long digit runs stay huge, not wrapped
    value = 0;
    SkipBlanks(pos, text);
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Past the ceiling, digits are still consumed but no longer added, so pos reaches the end
        // of the run.
        if (value < Ceiling) value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
        ++pos;
    }
    SkipBlanks(pos, text);
    if (pos >= text.size()) return true;
    if (text[pos] != ',') return false;
    ++pos;
    return true;
}

std::optional<PortTarget> AllowedDataTarget(std::string addr, uint64_t port, std::string_view peerAddr) {
    if (addr != peerAddr || port > 65535 || port < 1024) return std::nullopt;
    return PortTarget{std::move(addr), static_cast<int>(port)};
}

std::optional<PortTarget> ParsePortArgument(std::string_view text, std::string_view peerAddr) {
    uint64_t n[6];
    size_t pos = 0;
    // A short list is not refused here, since numbers past the end read as 0: "10,0,0,5" yields
    // port 0, which the 1024 floor then rejects.
    for (auto& v : n)
        if (!ReadListNumber(pos, text, v)) return std::nullopt;
    if (n[4] > 255) return std::nullopt;
    return AllowedDataTarget(std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) +
                                 "." + std::to_string(n[3]),
                             n[4] * 256 + n[5], peerAddr);
}

std::variant<PortTarget, EprtRefusal> ParseEprtArgument(std::string_view text, std::string_view peerAddr) {
    // Printable characters only (no blank): each field is read exactly as it stands.
    for (char c : text)
        if (c < 33 || c > 126) return EprtRefusal::BadSyntax;
    if (text.size() < 4 || text.back() != text[0]) return EprtRefusal::BadSyntax;
    const char delimiter = text[0];
    std::string_view fields[3];
    size_t start = 1;
    // For "|2|::1|5001|" the fields are "2", "::1" and "5001", and start ends at 12, the length of
    // the text.
    for (auto& field : fields) {
        const size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) return EprtRefusal::BadSyntax;
        field = text.substr(start, end - start);
        start = end + 1;
    }
    if (start != text.size()) return EprtRefusal::BadSyntax; // more fields than three
    const std::string_view protocol = fields[0], host = fields[1], port = fields[2];
    if (!AllDigits(protocol)) return EprtRefusal::BadSyntax;
    // The comparison is textual, so "01" counts as an unknown protocol, just like "3".
    const int family = protocol == "1" ? AF_INET : protocol == "2" ? AF_INET6 : AF_UNSPEC;
    if (family == AF_UNSPEC) return EprtRefusal::UnknownProtocol;
    const auto address = SocketAddress::FromNumericOf(family, std::string(host));
    // Five digits at most keep std::stoul within range; 65536 to 99999 pass here and come back as
    // NotAllowed.
    if (!address || !AllDigits(port) || port.size() > 5) return EprtRefusal::BadSyntax;
    auto target = AllowedDataTarget(address->Text(), std::stoul(std::string(port)), peerAddr);
    if (!target) return EprtRefusal::NotAllowed;
    return *target;
}
