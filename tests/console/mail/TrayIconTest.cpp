#include "ui/TrayIcon.h"

#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

// The notification area is answered by the fixture, so both kinds of desktop can be tried here.
struct TrayIconFixture : testing::Test {
    bool notificationArea = true;
    QMenu popUp;
    TrayIcon tray;

    TrayIconFixture() {
        TrayIcon::SetNotificationAreaCheck([this] { return notificationArea; });
    }
    ~TrayIconFixture() override { TrayIcon::SetNotificationAreaCheck({}); }
};

TEST_F(TrayIconFixture, AddShowsTheIconWithTipAndMenuAndRemoveTakesItAway) {
    EXPECT_FALSE(tray.IsAdded());
    tray.Add(QIcon(), QStringLiteral("Corvale"), &popUp);
    ASSERT_TRUE(tray.IsAdded());
    EXPECT_TRUE(tray.IsShownInTray());
    EXPECT_EQ(tray.Tip(), QStringLiteral("Corvale"));
    EXPECT_EQ(tray.Icon()->contextMenu(), &popUp);
    EXPECT_FALSE(tray.Icon()->icon().isNull());
    tray.Remove();
    EXPECT_FALSE(tray.IsAdded());
    EXPECT_FALSE(tray.IsShownInTray());
    tray.Remove(); // removing again is harmless
}

TEST_F(TrayIconFixture, TipKeepsAtMost63Characters) {
    tray.Add(QIcon(), QString(70, QLatin1Char('x')), &popUp);
    EXPECT_EQ(tray.Tip(), QString(63, QLatin1Char('x')));
}

TEST_F(TrayIconFixture, WithoutNotificationAreaTheIconIsAddedButNotShown) {
    notificationArea = false;
    tray.Add(QIcon(), QStringLiteral("Corvale"), &popUp);
    EXPECT_TRUE(tray.IsAdded());
    EXPECT_FALSE(tray.IsShownInTray());
}

TEST_F(TrayIconFixture, OnlyADoubleClickIsReported) {
    tray.Add(QIcon(), QStringLiteral("Corvale"), &popUp);
    QSignalSpy doubleClicks(&tray, &TrayIcon::DoubleClicked);
    for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick,
                              QSystemTrayIcon::Context, QSystemTrayIcon::Unknown})
        emit tray.Icon()->activated(reason);
    EXPECT_EQ(doubleClicks.size(), 0);
    emit tray.Icon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(doubleClicks.size(), 1);
}

} // namespace
