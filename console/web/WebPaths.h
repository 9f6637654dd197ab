// What the path of a web address names inside the shared folder. A browser's path is a list of
// percent-encoded names separated by slashes; each name is decoded once and must then be a plain
// name: valid UTF-8 in its shortest form, no control character, no slash or backslash, not "."
// or "..". Anything else names nothing, so that no spelling of a way out (encoded dots or
// slashes, overlong UTF-8, a zero byte) reaches the file layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WebPaths {

// The value of one hexadecimal digit of a %-escape, or -1.
int HexValue(char c);

// The decoded names of `encoded` ("a/b%20c/" gives {"a", "b c"}); empty for "" or "/". Nothing
// when any part is not a plain name, an escape is broken, or two slashes meet.
std::optional<std::vector<std::string>> DecodeNames(std::string_view encoded);

// One name as a person typed it (a new folder, a new name, an uploaded file's name).
bool IsPlainName(std::string_view name);

// True for UTF-8 in its shortest form, without surrogates or code points above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The names percent-encoded for a web address, each followed by a slash when `folder` or when it
// is not the last ("a b", "c" gives "a%20b/c").
std::string EncodeNames(const std::vector<std::string>& names, bool folder);

// One name percent-encoded (everything but letters, digits and "-._~").
std::string EncodeName(std::string_view name);

// The engine path of the names below `home` (C:\share\ with {"a", "b"} gives C:\share\a\b, with a
// backslash after it when `folder`).
std::string EnginePath(const std::string& home, const std::vector<std::string>& names, bool folder);

} // namespace WebPaths
