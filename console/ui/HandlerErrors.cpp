/*
 * Puts a handler's error into a box over the application's active window.
 */
#include "ui/HandlerErrors.h"

#include "ui/MessageBoxes.h"

#include <QApplication>

namespace HandlerErrors {

void report(const QString& message) {
    MessageBoxes::error(QApplication::activeWindow(), message);
}

} // namespace HandlerErrors
