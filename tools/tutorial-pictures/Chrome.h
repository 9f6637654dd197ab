#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;
class QWidget;

// What surrounds a window's contents in a screenshot: the border, the title bar with its
// caption and boxes, and the mouse pointer or numbered marks drawn on top.

namespace Chrome {

inline const QColor kSkyBlue(166, 202, 240);
inline const QColor kNavy(0, 0, 128);
inline const QColor kButtonFace(212, 208, 200);
inline const QColor kMoneyGreen(192, 220, 192);

enum class Frame {
    Sizeable, // main windows: minimise, maximise and close boxes, 4-pixel border
    Dialog    // dialogs: a close box only, 3-pixel border
};

// The part of a window of this outer size that its contents fill.
QRect clientRect(QSize outer, Frame frame);

// A screenshot of a whole window: the frame drawn around `contents`, which is laid out and
// grabbed at the client size. `contents` is resized by this call.
// `afterShow` runs once the contents are shown, to set a state that showing would reset.
QImage framedWindow(QWidget* contents, QSize outer, const QString& caption, Frame frame,
                    const std::function<void()>& afterShow = {});

// Like framedWindow, for a window whose controls need more room than the picture leaves: it is
// laid out at no less than its own minimum size and then scaled down evenly (never stretched)
// to fit, centred on its background colour.
QImage fittedWindow(QWidget* contents, QSize outer, const QString& caption, Frame frame,
                    const std::function<void()>& afterShow = {});

// Draws the frame alone onto an image of the window's outer size.
void drawFrame(QPainter& p, QSize outer, const QString& caption, Frame frame, bool active = true);

// The arrow mouse pointer with its tip at `tip`.
void drawPointer(QPainter& p, QPoint tip);

// A round numbered mark, as a teaching aid beside a control.
void drawNumberMark(QPainter& p, QPoint centre, int number);
// The place a number mark centred at `centre` covers.
QRect numberMarkRect(QPoint centre);

// The typeface of the windows, in points.
QFont uiFont(double pointSize = 8, bool bold = false);

// Lays out and renders a widget at exactly this size, without showing it on screen.
QImage render(QWidget* widget, QSize size, const std::function<void()>& afterShow = {});

} // namespace chrome
