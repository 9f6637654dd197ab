// The one range of bytes a download asks for with its Range header ("bytes=100-", "bytes=-500",
// "bytes=0-99"). A header the server does not honour (another unit, several ranges, a broken
// text) is read as no range at all: the whole file is sent, which the protocol allows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct ByteRange {
    int64_t first = 0;
    int64_t last = 0; // inclusive

    enum class Reading { Whole, Part, Unsatisfiable };

    // How the header applies to a file of `size` bytes; `range` is set for Part.
    static Reading Read(std::string_view header, int64_t size, ByteRange& range);

    int64_t Length() const { return last - first + 1; }
};
