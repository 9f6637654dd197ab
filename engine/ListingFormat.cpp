#include "ListingFormat.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsProgramName(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext;
    for (char c : name.substr(dot))
        ext += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".EXE" || ext == ".COM" || ext == ".BAT";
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
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

ListingTime LocalListingTime(int64_t secondsSinceEpoch) {
    std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm tm{};
    ListingTime lt;
    if (!localtime_r(&t, &tm)) return lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    return lt;
}

std::string FormatListingLine(const FileSystem::Entry& entry, const ListingTime& time, int currentYear) {
    if (entry.hidden) return {};
    std::string mode = "-rw-rw-rw-";
    if (entry.isDir) mode[0] = 'd';
    if (entry.readOnly) mode[2] = mode[5] = mode[8] = '-';
    if (IsProgramName(entry.name)) mode[3] = mode[6] = mode[9] = 'x';

    char fields[96];
    int month = time.month >= 1 && time.month <= 12 ? time.month : 1;
    int len =
        std::snprintf(fields, sizeof fields, "   1 ftp      ftp  %11lld %s %2.2d ",
                      static_cast<long long>(entry.isDir ? 0 : entry.size), MonthNames[month - 1], time.day);
    std::string line = mode + std::string(fields, len);
    if (time.year == currentYear)
        len = std::snprintf(fields, sizeof fields, "%2.2d:%2.2d ", time.hour, time.minute);
    else
        len = std::snprintf(fields, sizeof fields, "%5d ", time.year);
    line.append(fields, len);
    line += entry.name;
    line += "\r\n";
    return line;
}

std::string FormatListingLine(const FileSystem::Entry& entry, int currentYear) {
    return FormatListingLine(entry, LocalListingTime(entry.mtime), currentYear);
}

bool HasWildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
    if (Match(name, pattern)) return true;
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
    while (pos < params.size() && params[pos] == '-') {
        size_t end = params.find_first_of(" \t", pos);
        if (end == std::string_view::npos) return {};
        pos = end;
        skipBlanks();
    }
    return std::string(params.substr(pos));
}
