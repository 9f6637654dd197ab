#include "NativePath.h"

namespace NativePath {

#ifdef _WIN32

std::optional<std::string> FromEngine(std::string_view enginePath) {
    return std::string(enginePath);
}

std::string ToEngine(std::string_view nativePath) {
    return std::string(nativePath);
}

#else

std::optional<std::string> FromEngine(std::string_view enginePath) {
    if (enginePath.size() < 2 || enginePath[1] != ':' || (enginePath[0] != 'C' && enginePath[0] != 'c'))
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

#endif

} // namespace NativePath
