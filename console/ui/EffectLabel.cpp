/*
 * Draws the same text three times at small offsets and enlarges the size hints to make room for
 * them.
 */
#include "ui/EffectLabel.h"

#include <QPainter>

namespace {
constexpr int Depth = 2;
}

EffectLabel::EffectLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

QSize EffectLabel::sizeHint() const {
    // Adds 2 pixels for the shadow and 1 for the light edge: a hint of 40 x 13 becomes 43 x 16.
    return QLabel::sizeHint() + QSize(Depth + 1, Depth + 1);
}

QSize EffectLabel::minimumSizeHint() const {
    return QLabel::minimumSizeHint() + QSize(Depth + 1, Depth + 1);
}

void EffectLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // Leaves 2 pixels free at the right and bottom, where the shadow copy is moved.
    const QRect area = contentsRect().adjusted(0, 0, -Depth, -Depth);
    const int flags = static_cast<int>(alignment());
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(area.translated(-1, -1), flags, text());
    painter.setPen(QColor(64, 64, 64));
    painter.drawText(area.translated(Depth, Depth), flags, text());
    // The coloured text comes last, so it covers the parts where the copies overlap.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, flags, text());
}
