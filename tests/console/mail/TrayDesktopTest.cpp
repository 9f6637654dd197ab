// Tray mode on a real X display with a notification area (run by with-tray-desktop.sh).
#include "../ConsoleFixture.h"

#include "ui/TrayIcon.h"

#include <QAction>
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
    TrayIcon tray;
    tray.Add(QIcon(), QStringLiteral("Corvale"), &popUp);
    EXPECT_TRUE(tray.IsShownInTray());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tray.Icon()->geometry().isEmpty(); }, 10000))
        << "the panel did not take the icon";
    EXPECT_EQ(tray.Icon()->toolTip(), QStringLiteral("Corvale"));
    tray.Remove();
    EXPECT_FALSE(tray.IsAdded());
}

// The main window in tray mode on a desktop with a notification area.
class TrayDesktopMainWindow : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        if (!QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000))
            FAIL() << "no notification area appeared";
    }
};

TEST_F(TrayDesktopMainWindow, TrayModeLivesInTheNotificationArea) {
    TFtpServerForm* main = start();
    main->miTrayIcon->trigger();
    ASSERT_TRUE(main->TrayIconData && main->TrayIconData->IsShownInTray());
    QSystemTrayIcon* icon = main->TrayIconData->Icon();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !icon->geometry().isEmpty(); }, 10000))
        << "the panel did not take the icon";
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Corvale"));
    EXPECT_TRUE(main->isVisible());

    // Closing leaves only the icon; a double-click brings the window back.
    main->close();
    EXPECT_TRUE(QTest::qWaitFor([main] { return !main->isVisible(); }, 5000));
    EXPECT_FALSE(icon->geometry().isEmpty());
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(QTest::qWaitFor([main] { return main->isVisible() && !main->isMinimized(); }, 5000));

    // "Exit" takes the icon away.
    main->Exit1->trigger();
    EXPECT_FALSE(main->TrayIconData->IsAdded());
}

} // namespace
