#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStyle>

class QPushButton;
class QWidget;

// Small helpers for the look the windows share.
namespace FormLook {

// The windows' text font: "MS Sans Serif" where it exists, else a sans-serif face of similar width
// (Liberation Sans, Arial), else DejaVu Sans.
QFont FormFont(int pointSize = 8, bool bold = false);

// The activity log's fixed-pitch font: "Courier New" where it exists, else DejaVu Sans Mono, else
// the system's monospace face.
QFont LogFont(int pointSize = 8);

// Fills a widget's background with a colour (the widget's own background, not its children's).
void SetBackground(QWidget* widget, const QColor& colour);

// Sets the colour of a widget's text.
void SetTextColour(QWidget* widget, const QColor& colour);

// Sets the background colour of an edit box's text area.
void SetBaseColour(QWidget* widget, const QColor& colour);

// A push button with one of the platform's standard glyphs and a caption ("OK", "&Close").
QPushButton* GlyphButton(QStyle::StandardPixmap glyph, const QString& caption, QWidget* parent);

} // namespace FormLook
