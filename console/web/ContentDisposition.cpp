#include "ContentDisposition.h"

#include "WebPaths.h"

namespace ContentDisposition {

std::string Attachment(std::string_view utf8Name) {
    std::string fallback;
    for (char ch : utf8Name) {
        const auto c = static_cast<unsigned char>(ch);
        // A byte of a multi-byte character starts one '_' (its continuation bytes add none).
        if ((c & 0xC0) == 0x80) continue;
        fallback += (c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '%') ? '_' : ch;
    }
    if (fallback.empty()) fallback = "download";
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + WebPaths::EncodeName(utf8Name);
}

} // namespace ContentDisposition
