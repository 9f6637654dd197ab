// Where a path leads on disk. The path rules resolve "." and ".." as text; the system resolves
// them after following symbolic links, so "link/.." is the parent of the link's target, not the
// folder holding the link. This module answers with the system's own resolution.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ResolvedPath {

// The place an engine path leads to on disk, as a native path with every symbolic link it passes
// through followed and its "." and ".." components applied where the system applies them. Names
// below the first missing component are kept as text. Nothing when the path names no place on
// this system, or when where it leads cannot be told (a link that leads nowhere or in a loop, a
// folder that may not be searched).
std::optional<std::string> OnDisk(std::string_view enginePath);

// True when the path, resolved on disk, is the folder or lies below it (the folder resolved on
// disk as well). A path that names no place on this system, and any path when the folder does not
// exist, reaches nothing and passes; a path whose destination cannot be told does not.
bool StaysInside(std::string_view enginePath, std::string_view engineFolder);

} // namespace ResolvedPath
