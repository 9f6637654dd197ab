/*
 * Opaque colours given as red, green and blue from 0 to 255, built anew at each call, so no order
 * of static initialisation matters.
 */
#pragma once

#include <QColor>

// The named colours of the windows' design.
namespace Colours {

inline QColor SkyBlue() {
    return QColor(166, 202, 240);
}
inline QColor MoneyGreen() {
    return QColor(192, 220, 192);
}
inline QColor MedGray() {
    return QColor(160, 160, 164);
}
inline QColor Navy() {
    return QColor(0, 0, 128);
}
inline QColor Blue() {
    return QColor(0, 0, 255);
}
inline QColor Green() {
    return QColor(0, 128, 0);
}
inline QColor Red() {
    return QColor(255, 0, 0);
}
inline QColor White() {
    return QColor(255, 255, 255);
}
inline QColor Black() {
    return QColor(0, 0, 0);
}

} // namespace Colours
