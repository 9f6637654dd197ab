// What brindle-share writes on its terminal: log lines and reports on standard output, a bad
// option or start on standard error with exit code 2.
#pragma once

#include <QStringList>

namespace ShareTerminal {

inline constexpr int kUsageError = 2;

// Writes "brindle-share: message" on standard error and returns kUsageError.
int Fail(const QString& message);

// Writes each line, then flushes standard output.
void WriteLines(const QStringList& lines);

} // namespace ShareTerminal
