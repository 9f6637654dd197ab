/*
 * Turns directory entries into listing text and decides which names belong in it. A listing first
 * strips the client's options from the argument, then filters names by control characters and
 * pattern, and for a detailed listing converts the entry's time and appends its line. No function
 * here keeps state between calls, so a converted time can be reused for entries of the same
 * second.
 */
#include "ListingFormat.h"

#include <cctype>
#include <charconv>
#include <ctime>

namespace {

const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The extension must have exactly three characters, in either letter case: "setup.EXE" has 9
// characters and its full stop at index 5, and 9 - 5 is 4.
bool IsProgramName(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot != 4) return false;
    char ext[3];
    for (int i = 0; i < 3; ++i)
        ext[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[dot + 1 + i])));
    std::string_view e(ext, 3);
    return e == "EXE" || e == "COM" || e == "BAT";
}

// A decimal number right-aligned in `width` columns, padded with `pad` (wider when it needs more).
void AppendNumber(std::string& out, long long value, int width, char pad) {
    // Room for any 64-bit number, which needs at most 19 digits and a sign.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    auto len = static_cast<int>(end - digits);
    if (len < width) out.append(static_cast<size_t>(width - len), pad);
    out.append(digits, static_cast<size_t>(len));
}

bool Match(std::string_view name, std::string_view pattern) {
    // Iterative match with one back-tracking point for the last "*" seen.
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // Back to just after the star, which now takes in one more character. For "aab"
            // against "*ab", the first try matches "a" and fails on the second "a"; the retry
            // starts at index 1 and matches "ab".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern must be stars alone.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

ListingTime LocalListingTime(int64_t secondsSinceEpoch) {
    std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm tm{};
    ListingTime lt;
    // A time that cannot be converted keeps the defaults: year 0, 1 January, 00:00.
    if (!localtime_r(&t, &tm)) return lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    return lt;
}

bool AppendListingLine(std::string& out, const FileSystem::Entry& entry, const ListingTime& time,
                       int currentYear) {
    if (entry.hidden) return false;
    char mode[10] = {'-', 'r', 'w', '-', 'r', 'w', '-', 'r', 'w', '-'};
    if (entry.isDir) mode[0] = 'd';
    // After the type letter come three groups of r, w and x; indexes 2, 5 and 8 are the write
    // flags.
    if (entry.readOnly) mode[2] = mode[5] = mode[8] = '-';
    if (IsProgramName(entry.name)) mode[3] = mode[6] = mode[9] = 'x';
    // The array has no closing zero byte, so its length is passed.
    out.append(mode, sizeof mode);
    out += "   1 ftp      ftp  ";
    AppendNumber(out, static_cast<long long>(entry.isDir ? 0 : entry.size), 11, ' ');
    // A month outside 1..12 shows as January, which keeps the index within MonthNames.
    int month = time.month >= 1 && time.month <= 12 ? time.month : 1;
    out += ' ';
    out += MonthNames[month - 1];
    out += ' ';
    AppendNumber(out, time.day, 2, '0');
    out += ' ';
    if (time.year == currentYear) {
        AppendNumber(out, time.hour, 2, '0');
        out += ':';
        AppendNumber(out, time.minute, 2, '0');
    } else {
        // Five columns, as wide as "HH:MM", so that the names after it stay aligned.
        AppendNumber(out, time.year, 5, ' ');
    }
    out += ' ';
    out += entry.name;
    out += "\r\n";
    return true;
}

std::string FormatListingLine(const FileSystem::Entry& entry, const ListingTime& time, int currentYear) {
    std::string line;
    AppendListingLine(line, entry, time, currentYear);
    return line;
}

bool HoldsControlCharacter(std::string_view name) {
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed and would
    // count as below 0x20.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

bool HasWildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
    if (pattern == "*" || pattern == "*.*") return true; // the listing of a whole folder
    if (Match(name, pattern)) return true;
    // "README" fails against "READ*.*" for want of a full stop, so it is tried again against
    // "READ*".
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return Match(name, pattern.substr(0, pattern.size() - 2));
    return false;
}

std::string StripListingOptions(std::string_view params) {
    size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < params.size() && (params[pos] == ' ' || params[pos] == '\t'))
            ++pos;
    };
    skipBlanks();
    if (pos >= params.size() || params[pos] != '-') return std::string(params);
    // For "-a -l sub" the position moves from 0 to 3 to 6, leaving "sub". Options with nothing
    // after them give an empty text, which the caller lists as the current directory.
    while (pos < params.size() && params[pos] == '-') {
        size_t end = params.find_first_of(" \t", pos);
        if (end == std::string_view::npos) return {};
        pos = end;
        skipBlanks();
    }
    return std::string(params.substr(pos));
}
