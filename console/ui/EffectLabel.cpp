/*
 * Paints a label's text three times, each copy over the last, and asks layouts for the extra room
 * the shifted copies need.
 */
#include "ui/EffectLabel.h"

#include <QPainter>

namespace {
constexpr int kDepth = 2;
}

EffectLabel::EffectLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

QSize EffectLabel::sizeHint() const {
    return QLabel::sizeHint() + QSize(kDepth + 1, kDepth + 1);
}

QSize EffectLabel::minimumSizeHint() const {
    return QLabel::minimumSizeHint() + QSize(kDepth + 1, kDepth + 1);
}

void EffectLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // Holds back kDepth pixels at the right and bottom, so the dark copy, moved two pixels that
    // way, still ends inside the contents rectangle.
    const QRect area = contentsRect().adjusted(0, 0, -kDepth, -kDepth);
    const int flags = static_cast<int>(alignment());
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(area.translated(-1, -1), flags, text());
    painter.setPen(QColor(64, 64, 64));
    painter.drawText(area.translated(kDepth, kDepth), flags, text());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, flags, text());
}
