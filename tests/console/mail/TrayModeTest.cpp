// Tray mode of the main window: the check item, the icon, what minimising and closing do, the
// icon's mouse actions and pop-up menu, and the "TrayIcon" setting written by "&Quit" and "Exit".
#include "../ConsoleFixture.h"

#include "ui/TrayIcon.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

class TrayModeTest : public ConsoleFixture {
protected:
    // Whether the desktop has a notification area (the offscreen platform has none of its own).
    bool notificationArea = true;

    void SetUp() override {
        ConsoleFixture::SetUp();
        TrayIcon::SetNotificationAreaCheck([this] { return notificationArea; });
    }
    void TearDown() override {
        ConsoleFixture::TearDown();
        TrayIcon::SetNotificationAreaCheck({});
    }

    static TrayIcon* tray(TFtpServerForm* main) { return main->TrayIconData; }
    static bool iconShown(TFtpServerForm* main) { return tray(main) && tray(main)->IsShownInTray(); }

    // The server listening on a free loopback port, as if the user had started it.
    static void startServer(TFtpServerForm* main) {
        main->FtpServer1->Addr = "127.0.0.1";
        main->FtpServer1->Port = "0";
        main->FtpServer1->Start();
        ASSERT_TRUE(main->FtpServer1->Active());
    }

    static void waitHidden(TFtpServerForm* main) {
        EXPECT_TRUE(QTest::qWaitFor([main] { return !main->isVisible(); }, 5000))
            << "the window stayed on screen";
    }
};

TEST_F(TrayModeTest, CheckItemTurnsTheIconOnAndOffAndLeavesTheWindowOnScreen) {
    TFtpServerForm* main = start();
    EXPECT_FALSE(main->InTrayMode);
    EXPECT_FALSE(iconShown(main));

    main->miTrayIcon->trigger();
    EXPECT_TRUE(main->miTrayIcon->isChecked());
    EXPECT_TRUE(main->InTrayMode);
    ASSERT_TRUE(iconShown(main));
    EXPECT_EQ(tray(main)->Tip(), QStringLiteral("Corvale"));
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->isMinimized());

    main->miTrayIcon->trigger();
    EXPECT_FALSE(main->miTrayIcon->isChecked());
    EXPECT_FALSE(main->InTrayMode);
    EXPECT_FALSE(iconShown(main));
    EXPECT_TRUE(main->isVisible());
}

TEST_F(TrayModeTest, IconMenuHoldsOpenAndExit) {
    TFtpServerForm* main = start();
    main->miTrayIcon->trigger();
    ASSERT_TRUE(iconShown(main));
    QMenu* menu = tray(main)->Icon()->contextMenu();
    ASSERT_EQ(menu, main->PopUpMenu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0], main->piOpen);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Open"));
    EXPECT_EQ(menu->actions()[1], main->Exit1);
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Exit"));
}

TEST_F(TrayModeTest, CloseBoxHidesTheWindowToTheIconWithTheServerRunningAndSavesNothing) {
    TFtpServerForm* main = start();
    startServer(main);
    main->miTrayIcon->trigger();
    EXPECT_FALSE(main->close());
    waitHidden(main);
    EXPECT_TRUE(iconShown(main));
    EXPECT_TRUE(main->FtpServer1->Active());
    EXPECT_FALSE(QFile::exists(brindleIni()));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TrayModeTest, MinimisingHidesToTheIconAndADoubleClickBringsTheWindowBack) {
    TFtpServerForm* main = start();
    main->miTrayIcon->trigger();
    main->showMinimized();
    waitHidden(main);

    // A single click, a middle click and the right button's own report leave the window hidden.
    for (const auto reason :
         {QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Context})
        emit tray(main)->Icon()->activated(reason);
    QCoreApplication::processEvents();
    EXPECT_FALSE(main->isVisible());

    emit tray(main)->Icon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(QTest::qWaitFor([main] { return main->isVisible() && !main->isMinimized(); }, 5000));
    // Tray mode stays on.
    EXPECT_TRUE(main->InTrayMode);
    EXPECT_TRUE(main->miTrayIcon->isChecked());
    EXPECT_TRUE(iconShown(main));
}

TEST_F(TrayModeTest, OpenFromTheMenuBringsTheWindowBack) {
    TFtpServerForm* main = start();
    main->miTrayIcon->trigger();
    main->close();
    waitHidden(main);
    main->piOpen->trigger();
    EXPECT_TRUE(QTest::qWaitFor([main] { return main->isVisible() && !main->isMinimized(); }, 5000));
    EXPECT_TRUE(main->InTrayMode);
}

TEST_F(TrayModeTest, ExitStopsTheServerSavesTrayIconOnAndRemovesTheIcon) {
    TFtpServerForm* main = start();
    startServer(main);
    main->miTrayIcon->trigger();
    main->close();
    waitHidden(main);
    main->Exit1->trigger();
    EXPECT_FALSE(main->FtpServer1->Active());
    EXPECT_TRUE(fileText(brindleIni()).contains(QStringLiteral("TrayIcon=1")));
    EXPECT_FALSE(iconShown(main));
}

TEST_F(TrayModeTest, ExitEndsTheEventLoopWithTheWindowOnScreenInTrayMode) {
    TFtpServerForm* main = start();
    startServer(main);
    main->miTrayIcon->trigger();
    ASSERT_TRUE(main->isVisible());
    QTimer::singleShot(0, main->Exit1, &QAction::trigger);
    // Should the loop not end, the guard ends it with another code (a failure, not a wait).
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(main->FtpServer1->Active());
    EXPECT_TRUE(fileText(brindleIni()).contains(QStringLiteral("TrayIcon=1")));
    EXPECT_FALSE(iconShown(main));
}

TEST_F(TrayModeTest, QuitLeavesTrayModeFirstAndSavesTrayIconOff) {
    TFtpServerForm* main = start();
    main->miTrayIcon->trigger();
    main->MnuQuit->trigger();
    EXPECT_FALSE(main->miTrayIcon->isChecked());
    EXPECT_FALSE(main->InTrayMode);
    EXPECT_FALSE(iconShown(main));
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(fileText(brindleIni()).contains(QStringLiteral("TrayIcon=0")));
}

TEST_F(TrayModeTest, SavedTrayModeComesBackAtStartWithTheWindowOnScreen) {
    writeSettingsFile(QStringLiteral("[config]\nTrayIcon=1\n"));
    TFtpServerForm* main = start();
    EXPECT_TRUE(main->miTrayIcon->isChecked());
    EXPECT_TRUE(main->InTrayMode);
    EXPECT_TRUE(iconShown(main));
    EXPECT_EQ(tray(main)->Tip(), QStringLiteral("Corvale"));
    EXPECT_TRUE(main->isVisible());
}

TEST_F(TrayModeTest, WithoutNotificationAreaTheWindowStaysReachable) {
    notificationArea = false;
    TFtpServerForm* main = start();
    main->miTrayIcon->trigger();
    // Tray mode is on all the same: nothing about the icon is checked.
    EXPECT_TRUE(main->miTrayIcon->isChecked());
    EXPECT_TRUE(main->InTrayMode);
    EXPECT_FALSE(iconShown(main));

    // Closing only minimises, and the minimised window is not hidden into a tray that is not there.
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isMinimized());
    QCoreApplication::processEvents();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(QFile::exists(brindleIni()));

    main->MnuQuit->trigger();
    EXPECT_TRUE(fileText(brindleIni()).contains(QStringLiteral("TrayIcon=0")));
}

} // namespace
