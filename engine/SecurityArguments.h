// What the arguments of AUTH, PBSZ and PROT say, read without side effects (the handlers in
// SecurityCommands.cpp act on it). Blanks and control characters around an argument do not
// count; letters may be in either case.
#pragma once

#include "FtpTypes.h"

namespace SecurityArguments {

// AUTH's mechanism in upper case when it is one that starts TLS (TLS, TLS-C, SSL, TLS-P), else "".
TFtpString TlsMechanism(const TFtpString& argument);

// PBSZ's argument is a decimal number (of any length: only 0 is ever used).
bool BufferSize(const TFtpString& argument);

enum class ProtLevel { Private, Clear, Unsupported, Missing, Unknown };
// PROT's level: P, C, S or E (Unsupported), nothing (Missing), anything else (Unknown).
ProtLevel Protection(const TFtpString& argument);

} // namespace SecurityArguments
