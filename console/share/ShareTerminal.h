// What brindle-share writes on its terminal: log lines and reports on standard output, a bad
// option or start on standard error with exit code 2.
#pragma once

#include <QStringList>

namespace ShareTerminal {

inline constexpr int kUsageError = 2;

// Writes "brindle-share: message" on standard error and returns kUsageError.
int Fail(const QString& message);

// Writes each line on standard output without waiting for it (TerminalWriter): a terminal that
// does not keep up gets a count of the lines it missed instead of stalling the server.
void WriteLines(const QStringList& lines);

// At the end: gives standard output at most kFinishMs to take what is still kept.
inline constexpr int kFinishMs = 2000;
void Finish();

} // namespace ShareTerminal
