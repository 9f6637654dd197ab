#include "ByteRange.h"

namespace {

// A decimal number of at most 18 digits (so that it cannot overflow), nothing else.
std::optional<int64_t> Decimal(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

ByteRange::Reading ByteRange::Read(std::string_view header, int64_t size, ByteRange& range) {
    header = Trim(header);
    constexpr std::string_view unit = "bytes=";
    if (header.substr(0, unit.size()) != unit) return Reading::Whole;
    const std::string_view spec = Trim(header.substr(unit.size()));
    if (spec.find(',') != std::string_view::npos) return Reading::Whole;
    const size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return Reading::Whole;
    const std::string_view from = Trim(spec.substr(0, dash));
    const std::string_view to = Trim(spec.substr(dash + 1));
    if (from.empty()) { // the last N bytes
        const std::optional<int64_t> count = Decimal(to);
        if (!count) return Reading::Whole;
        if (*count == 0 || size == 0) return Reading::Unsatisfiable;
        range.first = *count >= size ? 0 : size - *count;
        range.last = size - 1;
        return Reading::Part;
    }
    const std::optional<int64_t> first = Decimal(from);
    if (!first) return Reading::Whole;
    std::optional<int64_t> last = size - 1;
    if (!to.empty()) {
        last = Decimal(to);
        if (!last || *last < *first) return Reading::Whole;
    }
    if (*first >= size) return Reading::Unsatisfiable;
    range.first = *first;
    range.last = *last >= size ? size - 1 : *last;
    return Reading::Part;
}
