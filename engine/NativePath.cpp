#include "NativePath.h"

namespace NativePath {

namespace {

// The system reads a path only up to its first zero byte: a path holding one would name another
// place than the one the path rules checked (C:\share\..<NUL>\x is C:\share\.. to the system).
bool HoldsZeroByte(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

} // namespace

#ifndef __linux__
#error "not ported: engine paths are mapped onto a single root with slashes"
#endif

std::optional<std::string> FromEngine(std::string_view enginePath) {
    if (enginePath.size() < 2 || enginePath[1] != ':' || (enginePath[0] != 'C' && enginePath[0] != 'c') ||
        HoldsZeroByte(enginePath))
        return std::nullopt;
    std::string native = "/";
    for (char c : enginePath.substr(2)) {
        char n = c == '\\' ? '/' : c;
        if (n == '/' && native.back() == '/') continue; // "C:\" and "C:\x" both start at the root
        native += n;
    }
    return native;
}

std::string ToEngine(std::string_view nativePath) {
    std::string engine;
    if (!nativePath.empty() && nativePath[0] == '/') engine = "C:";
    for (char c : nativePath)
        engine += c == '/' ? '\\' : c;
    return engine;
}

} // namespace NativePath
