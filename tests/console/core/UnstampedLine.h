// Log lines as tests compare them: without the time stamp at their start.
#pragma once

#include <QRegularExpression>
#include <QString>

// A line without its time stamp (the stamp ends with the seconds and an optional AM/PM marker).
inline QString Unstamped(const QString& line) {
    static const QRegularExpression stamp(
        QStringLiteral("^.*?\\d{1,2}:\\d\\d:\\d\\d(\\s?[AaPp]\\.?[Mm]\\.?)?"));
    QString rest = line;
    return rest.remove(stamp);
}
