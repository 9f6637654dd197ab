// A dialog of the desktop that blocks in GLib's main loop until it closes must not stop the
// program's own timers and events (its windows' drawing and status lights run on them).
#include "ui/ForeignLoopPump.h"

#include <glib.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs GLib's default loop the way a modal dialog does, until QUIT is called on it or BOUND_MS
// have passed. Returns whether it was told to quit (rather than timing out).
struct ForeignLoop {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool timedOut = false;
    ~ForeignLoop() { g_main_loop_unref(loop); }

    bool run(guint boundMs) {
        timedOut = false;
        const guint guard = g_timeout_add(
            boundMs,
            [](gpointer self) -> gboolean {
                auto* me = static_cast<ForeignLoop*>(self);
                me->timedOut = true;
                g_main_loop_quit(me->loop);
                return G_SOURCE_REMOVE;
            },
            this);
        g_main_loop_run(loop);
        if (!timedOut) g_source_remove(guard);
        return !timedOut;
    }
    void quit() { g_main_loop_quit(loop); }
};

} // namespace

TEST(ForeignLoopPump, QtTimersAndPostedEventsRunWhileAGLibLoopHoldsTheThread) {
    ASSERT_FALSE(QCoreApplication::eventDispatcher()->inherits("QEventDispatcherGlib"))
        << "the application object runs Qt's own event loop";
    ForeignLoop dialog;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3) dialog.quit(); // the user closes the dialog from a Qt window's handler
    });
    timer.start(1);
    bool posted = false;
    QMetaObject::invokeMethod(
        qApp, [&] { posted = true; }, Qt::QueuedConnection);

    {
        const ForeignLoopPump pump;
        EXPECT_TRUE(dialog.run(5000)) << "Qt's timer never got to close the dialog";
    }
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(posted);

    // Without a pump the same loop runs none of Qt's events: what the pump is there for.
    ticks = 0;
    EXPECT_FALSE(dialog.run(100));
    EXPECT_EQ(ticks, 0);
    timer.stop();
}
