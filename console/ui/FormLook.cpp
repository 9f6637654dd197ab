/*
 * Sets fonts and palette colours for single widgets. The colour helpers change a copy of the
 * widget's palette and set it back, so the other roles survive and calls can be combined on one
 * widget.
 */
#include "ui/FormLook.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>

namespace FormLook {

QFont FormFont(int pointSize, bool bold) {
    QFont font;
    // Qt tries the families in this order; the style hint below guides the choice when none is
    // installed.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

QFont LogFont(int pointSize) {
    QFont font;
    font.setFamilies(
        {QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(pointSize);
    return font;
}

void SetBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // Without this a plain child widget would not paint its own background and the colour would
    // not show.
    widget->setAutoFillBackground(true);
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    // Labels and check boxes, edit boxes and push buttons take their text colour from different
    // roles, so all three are set.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

void SetBaseColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
}

QPushButton* GlyphButton(QStyle::StandardPixmap glyph, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(QApplication::style()->standardIcon(glyph), caption, parent);
    return button;
}

} // namespace FormLook
