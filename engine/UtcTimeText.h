#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The MDTM time text: a file's last-write time in UTC, "YYYYMMDDHHMMSS.sss", in two-second steps
// (odd seconds rounded down) and with the milliseconds always 000.

// The value in decimal, with "0" in front until it is at least width characters long.
std::string PadNumber(uint64_t value, int width);

// The text for a time given in seconds since 1970-01-01 UTC.
std::string UtcTimeText(int64_t secondsSinceEpoch);

// The text for the file at an engine path; empty when the path names no file (a directory
// included). A path ending in a slash or backslash names the directory itself. The path is
// looked up below the folder `home` (see FileSystem.h).
std::string FileUtcTimeText(std::string_view path, std::string_view home = {});
