#include "PortArgument.h"

namespace {

void SkipBlanks(size_t& pos, std::string_view text) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
}

} // namespace

bool ReadListNumber(size_t& pos, std::string_view text, uint64_t& value) {
    constexpr uint64_t Ceiling = UINT64_MAX / 10 - 10; // very long digit runs stay huge, not wrapped
    value = 0;
    SkipBlanks(pos, text);
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (value < Ceiling) value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
        ++pos;
    }
    SkipBlanks(pos, text);
    if (pos >= text.size()) return true;
    if (text[pos] != ',') return false;
    ++pos;
    return true;
}

std::optional<PortTarget> ParsePortArgument(std::string_view text, std::string_view peerAddr) {
    uint64_t n[6];
    size_t pos = 0;
    for (auto& v : n)
        if (!ReadListNumber(pos, text, v)) return std::nullopt;
    PortTarget target;
    target.addr = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." +
                  std::to_string(n[3]);
    if (target.addr != peerAddr) return std::nullopt;
    if (n[4] > 255 || n[5] > 65535 || n[4] * 256 + n[5] > 65535) return std::nullopt;
    target.port = static_cast<int>(n[4] * 256 + n[5]);
    if (target.port < 1024) return std::nullopt;
    return target;
}
