/*
 * Turns mouse events into signals after the base class has handled them; a double click gives
 * Click, DblClick and Click again.
 */
#include "ui/ClickLabel.h"

#include <QMouseEvent>

ClickLabel::ClickLabel(QWidget* parent) : QLabel(parent) {}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A button pressed on the label but released outside it is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Click();
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit DblClick();
}
