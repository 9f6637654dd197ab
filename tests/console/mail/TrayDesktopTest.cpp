// Tray mode on a real X display with a notification area (run by with-tray-desktop.sh).
#include "ui/TrayIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct TrayDesktop : testing::Test {
    void SetUp() override {
        // The panel comes up beside the test; wait for it to claim the notification area.
        if (!QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000))
            FAIL() << "no notification area appeared";
    }
};

TEST_F(TrayDesktop, IconSitsInTheNotificationAreaWithTheTitleAsTip) {
    QMenu popUp;
    TTrayIcon tray;
    tray.Add(QIcon(), QStringLiteral("Corvale"), &popUp);
    EXPECT_TRUE(tray.IsShownInTray());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tray.Icon()->geometry().isEmpty(); }, 10000))
        << "the panel did not take the icon";
    EXPECT_EQ(tray.Icon()->toolTip(), QStringLiteral("Corvale"));
    tray.Remove();
    EXPECT_FALSE(tray.IsAdded());
}

} // namespace
