#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// Keeps windows in view: every window, dialog and message box of the program lies fully, frame
// and title bar included, on the screen nearest to it, at every scale. A window is fitted when it
// is shown, and again once the window manager has given it its frame (before that the frame's
// size is not known and is estimated); a window larger than the screen shrinks to it. A window
// the user moves afterwards is left where the user puts it.
namespace ScreenFit {

// `frame` (a window's outer rectangle) moved fully into `area`, shrunk where it is larger.
QRect Into(const QRect& frame, const QRect& area);

// The available area of the screen nearest to `place` (the one it overlaps most, else the one
// whose area is closest to its middle); invalid when there is no screen.
QRect NearestArea(const QRect& place);

// The inner area that puts `window`'s frame fully on the nearest screen when the window's inner
// area is `place`: the frame as the window manager draws it when known, else an estimate.
QRect Fitted(const QWidget* window, const QRect& place);

// Moves (and if need be shrinks) `window` now, so that its frame lies on the nearest screen.
void Fit(QWidget* window);

// Fits `window` at each showing, as described above. Once per window; the window owns the watcher.
void Keep(QWidget* window);

} // namespace ScreenFit
