/*
 * Splits form bodies and cookie-like lists into name and value pairs. Read cuts at '&' first and
 * decodes afterwards, so an escaped '&' or '=' stays inside its value; Parameter hands its value
 * back undecoded.
 */
#include "FormFields.h"

#include "WebPaths.h"

#include <optional>

namespace {

std::optional<std::string> FormDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both hex digits must be present: in "a%4" the '%' is at 1 and 1 + 2 reaches the size
            // 3, so the text is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = WebPaths::HexValue(text[i + 1]);
            const int low = WebPaths::HexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // "%41" gives 4 * 16 + 1 = 65, the letter A.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

namespace FormFields {

std::map<std::string, std::string> Read(std::string_view body) {
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        const size_t equals = pair.find('=');
        // Without '=' the count is npos, so the whole pair becomes the name, with an empty value.
        const auto name = FormDecoded(pair.substr(0, equals));
        const auto value =
            FormDecoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        // The first of several fields with one name wins: "a=1&a=2" keeps 1.
        if (name && value && !name->empty() && !fields.count(*name)) fields[*name] = *value;
        start = end + 1;
    }
    return fields;
}

std::string Parameter(std::string_view list, std::string_view name, char separator) {
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(separator, start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view pair = list.substr(start, end - start);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        const size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name)
            return std::string(pair.substr(equals + 1));
        start = end + 1;
    }
    return {};
}

} // namespace FormFields
