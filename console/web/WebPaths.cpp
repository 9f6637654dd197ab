/*
 * Turns the path of a web address into a list of names and such a list back into an address or an
 * engine path. DecodeNames splits at the slashes first, decodes each part once and then checks the
 * decoded result, so an encoded slash cannot add a level. EncodeNames and EnginePath check nothing
 * themselves: their callers have to pass names that went through DecodeNames or IsPlainName.
 */
#include "WebPaths.h"

namespace WebPaths {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there: "%41" at the start passes as 2 < 3, while "%4" is refused
        // before the reads below could pass the end.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // The decoded byte is not looked at again: "%252F" gives the text "%2F", not a slash.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned codePoint = 0;
        // The lowest code point that needs this length. It catches overlong forms: C0 AF decodes
        // to 0x2F, a slash, which is below 0x80 and so refused.
        unsigned smallest = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2, codePoint = c & 0x1F, smallest = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, codePoint = c & 0x0F, smallest = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, codePoint = c & 0x07, smallest = 0x10000;
        } else {
            return false;
        }
        // A character cut off at the end of the text is refused here, before its missing bytes are
        // read.
        if (i + static_cast<size_t>(length) > text.size()) return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            // Each following byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += static_cast<size_t>(length);
    }
    return true;
}

// The bound of 255 counts bytes, not characters.
bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (char ch : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
        // test against 0x20.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    // Has to come before the loop below: in valid UTF-8 the byte 0xC2 can only begin a character,
    // so the pair found there really is one.
    if (!IsValidUtf8(name)) return false;
    // C1 controls (U+0080 to U+009F) are control characters too.
    for (size_t i = 0; i + 1 < name.size(); ++i)
        if (static_cast<unsigned char>(name[i]) == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0)
            return false;
    return true;
}

std::optional<std::vector<std::string>> DecodeNames(std::string_view encoded) {
    std::vector<std::string> names;
    // Takes off one slash at each end and no more, so "a//" still has an empty part left and is
    // refused.
    if (!encoded.empty() && encoded.front() == '/') encoded.remove_prefix(1);
    if (!encoded.empty() && encoded.back() == '/') encoded.remove_suffix(1);
    if (encoded.empty()) return names;
    size_t start = 0;
    // The equal sign lets a slash at the very end yield an empty last part, which IsPlainName
    // refuses. With "a/" left over, start becomes 2, equal to the size, and the loop runs once
    // more.
    while (start <= encoded.size()) {
        size_t end = encoded.find('/', start);
        if (end == std::string_view::npos) end = encoded.size();
        const std::optional<std::string> name = PercentDecoded(encoded.substr(start, end - start));
        if (!name || !IsPlainName(*name)) return std::nullopt;
        names.push_back(*name);
        start = end + 1;
    }
    return names;
}

std::string EncodeName(std::string_view name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : name) {
        // The value must be unsigned, as it becomes an index into hex: the byte C3 gives "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string EncodeNames(const std::vector<std::string>& names, bool folder) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        out += EncodeName(names[i]);
        if (folder || i + 1 < names.size()) out += '/';
    }
    return out;
}

// No names give the home folder with its backslash, whatever `folder` says. An empty home would
// give a path starting at "\", so callers test for that first.
std::string EnginePath(const std::string& home, const std::vector<std::string>& names, bool folder) {
    std::string path = home;
    if (path.empty() || path.back() != '\\') path += '\\';
    for (size_t i = 0; i < names.size(); ++i) {
        path += names[i];
        if (folder || i + 1 < names.size()) path += '\\';
    }
    return path;
}

} // namespace WebPaths
