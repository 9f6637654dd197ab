#include "ShareTerminal.h"
#include "TerminalWriter.h"

#include <cstdio>

namespace ShareTerminal {

int Fail(const QString& message) {
    std::fprintf(stderr, "brindle-share: %s\n", message.toLocal8Bit().constData());
    return kUsageError;
}

void WriteLines(const QStringList& lines) {
    std::fflush(stdout); // what was written through stdio (the help) comes first
    TerminalWriter::Standard().Write(lines);
}

void Finish() {
    TerminalWriter::Standard().Finish(kFinishMs);
}

} // namespace ShareTerminal
