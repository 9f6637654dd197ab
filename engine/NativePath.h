#pragma once

#include <optional>
#include <string>
#include <string_view>

// The engine keeps Windows-style paths (drive letter, colon, backslashes). This module is the one
// place where such a path becomes a path of the operating system, and back.
//
// The drive C: (either case) is the root "/" and backslashes become slashes:
// C:\home\ann\share\x is /home/ann/share/x. Any other drive, any UNC path and any path holding a
// zero byte names nothing.
namespace NativePath {

// The native path of an engine path, or nothing when the path names no place on this system.
std::optional<std::string> FromEngine(std::string_view enginePath);

// The engine form of a native path. An absolute native path gets the drive C:; a relative one keeps
// no drive (its slashes still become backslashes).
std::string ToEngine(std::string_view nativePath);

} // namespace NativePath
