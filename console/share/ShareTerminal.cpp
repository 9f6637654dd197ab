#include "ShareTerminal.h"

#include <cstdio>

namespace ShareTerminal {

int Fail(const QString& message) {
    std::fprintf(stderr, "brindle-share: %s\n", message.toLocal8Bit().constData());
    return kUsageError;
}

void WriteLines(const QStringList& lines) {
    for (const QString& line : lines) {
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

} // namespace ShareTerminal
