/*
 * Formats a time as fixed-width UTC digits, and looks up a file's last-write time for that
 * purpose.
 */
#include "UtcTimeText.h"

#include "FileSystem.h"

#include <ctime>

std::string PadNumber(uint64_t value, int width) {
    std::string text = std::to_string(value);
    // A longer value is not cut.
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
    return text;
}

// Negative times also round down: -3 has remainder 1 after the adjustment and becomes -4. A failed
// conversion or a negative year gives an empty text.
std::string UtcTimeText(int64_t secondsSinceEpoch) {
    // Whole even seconds, rounded down, like the file dates the text was first made from.
    int64_t even = secondsSinceEpoch - (((secondsSinceEpoch % 2) + 2) % 2);
    std::time_t t = static_cast<std::time_t>(even);
    std::tm tm{};
    if (!gmtime_r(&t, &tm) || tm.tm_year + 1900 < 0) return {};
    return PadNumber(static_cast<uint64_t>(tm.tm_year + 1900), 4) + PadNumber(tm.tm_mon + 1, 2) +
           PadNumber(tm.tm_mday, 2) + PadNumber(tm.tm_hour, 2) + PadNumber(tm.tm_min, 2) +
           PadNumber(tm.tm_sec, 2) + "." + PadNumber(0, 3);
}

std::string FileUtcTimeText(std::string_view path, std::string_view home) {
    std::string p(path);
    // The added dot makes the path name the directory itself, which is then refused below.
    if (!p.empty() && (p.back() == '\\' || p.back() == '/')) p += '.';
    auto entry = FileSystem::Stat(p, home);
    if (!entry || entry->isDir) return {};
    return UtcTimeText(entry->mtime);
}
