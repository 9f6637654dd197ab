#pragma once

#include <QColor>
#include <QPixmap>

// The pictures of the main window's two status lights: 9 x 25 pixels, a lit lamp in a dark case.
namespace StatusLights {

constexpr int kWidth = 9;
constexpr int kHeight = 25;

QPixmap Green();
QPixmap Red();
// A light of any colour (the two above use it).
QPixmap Light(const QColor& colour);

} // namespace StatusLights
