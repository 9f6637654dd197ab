#include "ui/ForeignLoopPump.h"

#include <glib.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace {

// Often enough for drawing and the status timers, rarely enough to cost nothing while a dialog
// waits for the user.
constexpr guint kIntervalMs = 10;

gboolean runQtEvents(gpointer) {
    QCoreApplication::processEvents();
    return G_SOURCE_CONTINUE;
}

bool qtRunsOnGLib() {
    const QAbstractEventDispatcher* dispatcher = QCoreApplication::eventDispatcher();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace

ForeignLoopPump::ForeignLoopPump() {
    // A source of GLib's default context runs only while somebody iterates that context: here,
    // only a dialog's own loop does.
    if (!qtRunsOnGLib()) FSourceId = g_timeout_add(kIntervalMs, runQtEvents, nullptr);
}

ForeignLoopPump::~ForeignLoopPump() {
    if (FSourceId != 0) g_source_remove(FSourceId);
}
