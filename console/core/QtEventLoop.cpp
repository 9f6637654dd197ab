/*
 * Sets QT_NO_GLIB to 1, leaving a value already present, even an empty one, alone.
 */
#include "core/QtEventLoop.h"

#include <QByteArray>
#include <QtGlobal>

namespace QtEventLoop {

void Choose() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}

} // namespace QtEventLoop
