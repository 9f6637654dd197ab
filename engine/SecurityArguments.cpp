/*
 * Both word arguments are trimmed and raised to upper case, then compared whole, so "TLS 1"
 * matches no mechanism; the number is only trimmed.
 */
#include "SecurityArguments.h"

#include "PathRules.h"

#include <cctype>

namespace SecurityArguments {

namespace {

TFtpString UpperTrimmed(const TFtpString& text) {
    TFtpString out = FtpPath::Trimmed(text);
    // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

TFtpString TlsMechanism(const TFtpString& argument) {
    const TFtpString m = UpperTrimmed(argument);
    return m == "TLS" || m == "TLS-C" || m == "SSL" || m == "TLS-P" ? m : TFtpString();
}

bool BufferSize(const TFtpString& argument) {
    const TFtpString size = FtpPath::Trimmed(argument);
    // The digits are never converted, so no length can overflow; "-1" and "+0" fail.
    return !size.empty() && size.find_first_not_of("0123456789") == TFtpString::npos;
}

ProtLevel Protection(const TFtpString& argument) {
    const TFtpString level = UpperTrimmed(argument);
    if (level == "P") return ProtLevel::Private;
    if (level == "C") return ProtLevel::Clear;
    if (level == "S" || level == "E") return ProtLevel::Unsupported;
    if (level.empty()) return ProtLevel::Missing;
    return ProtLevel::Unknown;
}

} // namespace SecurityArguments
