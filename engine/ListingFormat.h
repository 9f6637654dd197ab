#pragma once

#include "FileSystem.h"

#include <string>
#include <string_view>

// The pieces of a directory listing that need no connection: the detailed line of one entry, the
// wildcard match of the search's last component, and the client options that precede a path.

// The local date and time fields that a detailed line shows.
struct ListingTime {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0;
};

// The entry's last-write time in local time.
ListingTime LocalListingTime(int64_t secondsSinceEpoch);

// The detailed (ls -l style) line of one entry, CR LF included, or an empty text for an entry that
// is not listed (a hidden one). A year equal to currentYear shows the time, another the year.
std::string FormatListingLine(const FileSystem::Entry& entry, const ListingTime& time, int currentYear);

// Appends the same line to `out`; false (nothing appended) for an entry that is not listed.
bool AppendListingLine(std::string& out, const FileSystem::Entry& entry, const ListingTime& time,
                       int currentYear);

// The name holds a control character (a byte below 0x20, or 0x7F). Such a name would break the
// listing's lines (a line feed, or a bare carriage return that some clients also end a line at),
// so it is left out of listings, and no upload or rename creates one.
bool HoldsControlCharacter(std::string_view name);

// The text holds "*" or "?".
bool HasWildcard(std::string_view text);

// Matches a name against a pattern of "*" (any run of characters) and "?" (one character); letter
// case counts, as it does in this file system. A pattern ending in ".*" also matches the name
// without a full stop, so "*.*" matches every name.
bool MatchesWildcard(std::string_view name, std::string_view pattern);

// The listing argument without the options that many clients send before it ("-l", "-la",
// "-a -l sub"): leading words that begin with "-" and the blanks after them.
std::string StripListingOptions(std::string_view params);
