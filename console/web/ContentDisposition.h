// The Content-Disposition header of a download: the file is always saved, never shown in the
// page's own origin, under its own name. Old browsers read the plain `filename` (the name with
// everything outside printable ASCII, and the quote and backslash, made '_'); others read
// `filename*` with the whole UTF-8 name percent-encoded.
#pragma once

#include <string>
#include <string_view>

namespace ContentDisposition {

std::string Attachment(std::string_view utf8Name);

} // namespace ContentDisposition
