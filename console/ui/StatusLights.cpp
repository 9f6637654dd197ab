#include "ui/StatusLights.h"

#include <QLinearGradient>
#include <QPainter>

namespace StatusLights {

QPixmap Light(const QColor& colour) {
    QPixmap pixmap(kWidth, kHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(40, 40, 40));
    painter.setBrush(QColor(64, 64, 64));
    painter.drawRoundedRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1), 3, 3);

    QLinearGradient glow(0, 2, kWidth, kHeight - 2);
    glow.setColorAt(0.0, colour.lighter(170));
    glow.setColorAt(0.5, colour);
    glow.setColorAt(1.0, colour.darker(150));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawRoundedRect(QRectF(2, 2, kWidth - 4, kHeight - 4), 2, 2);
    return pixmap;
}

QPixmap Green() {
    return Light(QColor(0, 200, 0));
}
QPixmap Red() {
    return Light(QColor(230, 0, 0));
}

} // namespace StatusLights
