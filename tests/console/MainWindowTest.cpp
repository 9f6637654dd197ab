// The main window as the user meets it: start-up, layout, menus, the ways it ends, error boxes.
#include "ConsoleFixture.h"
#include "DescriptorCheck.h"

#include <cmath>

#include "ui/AboutBox.h"
#include "ui/AccessRightsForm.h"
#include "ui/BrowserForm.h"
#include "ui/ClickLabel.h"
#include "ui/HandlerErrors.h"
#include "ui/HelpForm.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/PortConfigForm.h"

#include <QAction>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

using MainWindowTest = ConsoleFixture;

// Runs with an empty settings folder, so these are the values of a first start.
TEST_F(MainWindowTest, StartUpShowsOnlyTheMainWindowWithTheRedLightInTheGreenLightsPlace) {
    TFtpServerForm* main = start();
    EXPECT_EQ(QCoreApplication::applicationName(), "Corvale");
    EXPECT_EQ(main->windowTitle(), "Corvale - Free Version");
    EXPECT_EQ(main->size(), QSize(421, 402));

    // Top-level widgets include more than the eight windows, menus for instance, so this finds
    // anything else that comes up at start as well.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != main) {
            EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
        }
    }
    // Every window exists once, under its instance name.
    EXPECT_EQ(Windows::AboutBox->windowTitle(), "About Corvale");
    EXPECT_EQ(Windows::MailWizSenderForm->windowTitle(), "Mail Wizard");
    EXPECT_EQ(Windows::AccessRightsForm->windowTitle(), "Access Rights");
    EXPECT_EQ(Windows::HelpForm->windowTitle(), "Online Help");
    EXPECT_EQ(Windows::IPConfigForm->windowTitle(), "IP Configuration");
    EXPECT_EQ(Windows::PortConfigForm->windowTitle(), "FTP Port Configuration");
    EXPECT_EQ(Windows::BrowserForm->windowTitle(), "What is My I.P.?");

    EXPECT_TRUE(main->RedImage->isVisible());
    EXPECT_FALSE(main->GreenImage->isVisible());
    EXPECT_EQ(main->RedImage->pos(), main->GreenImage->pos());
    EXPECT_EQ(main->RedImage->size(), QSize(9, 25));
    EXPECT_EQ(main->GreenImage->pos(), QPoint(16, 120));

    // The three spaces at the end belong to the text: the address and the user count follow in
    // labels of their own and go on with the sentence.
    EXPECT_EQ(main->StatusLabel->text(), "Server is Stopped @   ");
    EXPECT_EQ(main->ClientCountLabel->text(), "with 0 users");
    EXPECT_TRUE(main->InfoMemo->toPlainText().isEmpty());
    EXPECT_FALSE(main->IPmemo->isVisible());
    // Qt gives the focus to a widget of the active window only, and a platform may leave the
    // window inactive. The check therefore counts only when the window is active.
    EXPECT_TRUE(QApplication::focusWidget() == main->ShareButton || !main->isActiveWindow());
    EXPECT_FALSE(main->FtpServer1->Active());
}

TEST_F(MainWindowTest, ControlsHaveTheirLookAndPlaces) {
    TFtpServerForm* main = start();
    EXPECT_EQ(main->Panel1->height(), 149);
    EXPECT_EQ(main->Panel1->palette().color(QPalette::Window), QColor(166, 202, 240));
    EXPECT_EQ(main->ShareButton->text(), "Share Directory");
    EXPECT_EQ(main->Startbutton->text(), "Start Server");
    EXPECT_EQ(main->StopButton->text(), "Stop Server");
    EXPECT_EQ(main->MailButton->text(), "Email Link");
    EXPECT_EQ(main->Label2->text(), "Access Password");
    EXPECT_TRUE(main->Label2->font().bold());
    EXPECT_EQ(main->ePassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(main->ePassword->toolTip(), "No Leading or Trailing Spaces");
    EXPECT_EQ(main->eHomeDir->geometry(), QRect(120, 8, 253, 21));
    EXPECT_EQ(main->ePassword->geometry(), QRect(232, 52, 141, 21));
    // A braced list needs a single element type, and IPLabel is declared with another one, hence
    // the cast.
    for (QLabel* label : {main->StatusLabel, static_cast<QLabel*>(main->IPLabel), main->ClientCountLabel}) {
        EXPECT_TRUE(label->font().bold());
        EXPECT_EQ(label->font().pointSize(), 9);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    }
    // The three status labels read as one sentence: side by side, without overlapping.
    const auto right = [&](QWidget* w) { return w->mapTo(main, QPoint(w->width(), 0)).x(); };
    // Both helpers map to the main window's coordinates, so the labels need not share a parent.
    // The right edge is the first x past the widget: a label at 10 that is 50 wide gives 60, and
    // its neighbour may start at 60.
    const auto left = [&](QWidget* w) { return w->mapTo(main, QPoint(0, 0)).x(); };
    EXPECT_LE(right(main->StatusLabel), left(main->IPLabel));
    EXPECT_LE(right(main->IPLabel), left(main->ClientCountLabel));
    // The log pane: a fixed-pitch font, both scroll bars, filling the window below the panel.
    EXPECT_TRUE(QFontInfo(main->InfoMemo->font()).fixedPitch());
    EXPECT_EQ(main->InfoMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(main->InfoMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(main->InfoMemo->isReadOnly());
}

TEST_F(MainWindowTest, TabKeyVisitsTheButtonsAndPasswordInOrder) {
    TFtpServerForm* main = start();
    QWidget* expected[] = {main->ShareButton, main->ePassword, main->Startbutton, main->StopButton,
                           main->MailButton};
    // Five widgets make four pairs. The focus chain also holds widgets that Tab passes over, so
    // this asks for direct neighbours, which is stricter than the order a user sees.
    for (int i = 0; i + 1 < 5; ++i)
        EXPECT_EQ(expected[i]->nextInFocusChain(), expected[i + 1]) << i;
    // Only the Tab bit is tested: both fields may still take the focus by a click.
    EXPECT_EQ(main->eHomeDir->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_EQ(main->InfoMemo->focusPolicy() & Qt::TabFocus, 0);
}

TEST_F(MainWindowTest, MenusHoldTheirItemsWithAccessKeys) {
    TFtpServerForm* main = start();
    // What one menu must hold. Menus and items are compared by position, so their order here is
    // the order on screen, and "&" stands before the access key.
    struct Menu {
        const char* name;
        const char* title;
        std::vector<std::pair<const char*, const char*>> items; // name, caption ("" for a separator)
    };
    const std::vector<Menu> menus = {
        {"File1",
         "&Start",
         {{"MnuStartServer", "&Start server"},
          {"MnuStopServer", "S&top server"},
          {"N1", ""},
          {"MnuQuit", "&Quit"}}},
        {"Tools1",
         "&Tools",
         {{"Cleardisplay1", "&Clear display"},
          {"MnuListClients", "&List clients"},
          {"EmailLink1", "&Email Link"},
          {"ReachabilityCheck1", "Can my friend &reach me?"}}},
        {"Configure",
         "&Configure",
         {{"AccessRights1", "&Access Rights"},
          {"Sharedirectory1", "&Share directory"},
          {"IP_Override", "&IP Override"},
          {"FTPPort1", "&FTP Port"},
          {"miTrayIcon", "&View as System Tray Icon"},
          {"Encryption1", "&Encryption"}}},
        {"About1",
         "&Help",
         {{"Vantrellcom1", "&About"}, {"WhatismyIP1", "What is my I.P. ?"}, {"OnlineManual1", "&Online"}}},
    };
    const QList<QAction*> top = main->MainMenu1->actions();
    // The sizes are asserted, not just expected, because the loops index the actions by the
    // table's positions and would run past the end of a shorter menu.
    ASSERT_EQ(top.size(), int(menus.size()));
    for (size_t m = 0; m < menus.size(); ++m) {
        QMenu* menu = top[int(m)]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), menus[m].name);
        EXPECT_EQ(menu->title(), menus[m].title);
        const QList<QAction*> items = menu->actions();
        ASSERT_EQ(items.size(), int(menus[m].items.size())) << menus[m].name;
        for (size_t i = 0; i < menus[m].items.size(); ++i) {
            EXPECT_EQ(items[int(i)]->objectName(), menus[m].items[i].first);
            // A separator has no text, so its empty caption in the table matches.
            EXPECT_EQ(items[int(i)]->text(), menus[m].items[i].second);
        }
    }
    EXPECT_TRUE(main->N1->isSeparator());
    EXPECT_TRUE(main->miTrayIcon->isCheckable());
    EXPECT_FALSE(main->miTrayIcon->isChecked());
    ASSERT_EQ(main->PopUpMenu->actions().size(), 2);
    EXPECT_EQ(main->piOpen->text(), "Open");
    EXPECT_EQ(main->Exit1->text(), "Exit");
}

TEST_F(MainWindowTest, AccessKeysOpenTheMenuAndReachItsItem) {
    TFtpServerForm* main = start();
    main->activateWindow();
    // Access keys work only in the active window, so the key press has to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main, Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->Configure->isVisible(); }, 5000));
    // Alt+C opened "&Configure". An open menu takes the plain letter, so A goes to the menu
    // itself, without Alt, and picks "&Access Rights".
    QTest::keyClick(main->Configure, Qt::Key_A);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Windows::AccessRightsForm->isVisible(); }, 5000));
}

TEST_F(MainWindowTest, MenuItemsOpenTheirWindows) {
    ExemptFromDescriptorCheck("the web engine opens its own descriptors on first use and keeps them for the "
                              "whole run"); // the browser window is opened
    TFtpServerForm* main = start();
    const std::vector<std::pair<QAction*, QWidget*>> cases = {
        {main->AccessRights1, Windows::AccessRightsForm}, {main->IP_Override, Windows::IPConfigForm},
        {main->OnlineManual1, Windows::HelpForm},         {main->WhatismyIP1, Windows::BrowserForm},
        {main->EmailLink1, Windows::MailWizSenderForm},
    };
    // These windows are not modal: trigger() returns with the window open. Each one is closed
    // before the next, which also leaves the Mail Wizard hidden for the button's check below.
    for (const auto& [item, window] : cases) {
        item->trigger();
        EXPECT_TRUE(window->isVisible()) << item->objectName().toStdString();
        window->close();
    }
    main->MailButton->click();
    EXPECT_TRUE(Windows::MailWizSenderForm->isVisible());

    // "&About" waits until the About box is closed.
    bool wasModal = false;
    // This has to be queued before the trigger. trigger() does not return until the box closes, so
    // only the box's own event loop can run this step, which notes the state and then closes the
    // box. Queued afterwards, it would never get its turn.
    QTimer::singleShot(0, Windows::AboutBox, [&] {
        wasModal = Windows::AboutBox->isVisible() && Windows::AboutBox->isModal();
        Windows::AboutBox->accept();
    });
    main->Vantrellcom1->trigger();
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(Windows::AboutBox->isVisible());
}

TEST_F(MainWindowTest, ServerComponentHasItsPresetsAndEveryEventBound) {
    TFtpServerForm* main = start();
    const TFtpServer& s = *main->FtpServer1;
    EXPECT_EQ(s.objectName(), "FtpServer1");
    EXPECT_EQ(s.Addr, "0.0.0.0");
    EXPECT_EQ(s.Port, "62151");
    EXPECT_EQ(s.Banner, "220 FTP Server ready");
    EXPECT_EQ(s.UserData, 0);
    EXPECT_EQ(s.MaxClients, 0);
    // The passive ports start right after the control port 62151: 100 ports from 62152 reach up to
    // 62251.
    EXPECT_EQ(s.PasvPortRangeStart(), 62152);
    EXPECT_EQ(s.PasvPortRangeSize(), 100);
    EXPECT_EQ(s.parent(), main);

    // Each handler is turned into whether it is set. A failure reports the position in this list,
    // counted from 0: "event 0" is OnStart and "event 22" is OnValidateSize, so add new events at
    // the end to keep the numbers.
    const bool bound[] = {
        bool(s.OnStart),
        bool(s.OnStop),
        bool(s.OnAuthenticate),
        bool(s.OnClientConnect),
        bool(s.OnClientDisconnect),
        bool(s.OnClientCommand),
        bool(s.OnAnswerToClient),
        bool(s.OnChangeDirectory),
        bool(s.OnMakeDirectory),
        bool(s.OnBuildDirectory),
        bool(s.OnAlterDirectory),
        bool(s.OnStorSessionConnected),
        bool(s.OnRetrSessionConnected),
        bool(s.OnStorSessionClosed),
        bool(s.OnRetrSessionClosed),
        bool(s.OnRetrDataSent),
        bool(s.OnValidatePut),
        bool(s.OnValidateDele),
        bool(s.OnValidateRmd),
        bool(s.OnValidateRnFr),
        bool(s.OnValidateRnTo),
        bool(s.OnValidateGet),
        bool(s.OnValidateSize),
    };
    for (size_t i = 0; i < std::size(bound); ++i)
        EXPECT_TRUE(bound[i]) << "event " << i;
    // The events the main window does not handle stay unbound.
    EXPECT_FALSE(s.OnStorDataAvailable);
    EXPECT_FALSE(s.OnGetUniqueFileName);
    EXPECT_FALSE(s.OnGetProcessing);
    EXPECT_FALSE(s.OnBuildFilePath);
}

TEST_F(MainWindowTest, CloseBoxInTrayModeOnlyMinimisesAndSavesNothing) {
    TFtpServerForm* main = start();
    main->miTrayIcon->trigger();
    ASSERT_TRUE(main->InTrayMode);
    EXPECT_TRUE(main->isVisible()); // turning tray mode on leaves the window on screen
    main->close();
    // Either outcome will do, a minimised window or a hidden one.
    EXPECT_TRUE(main->isMinimized() || !main->isVisible());
    // The settings folder is new for each test, so a missing file proves that nothing was saved.
    EXPECT_FALSE(QFile::exists(brindleIni()));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, CloseBoxWithoutTrayModeSavesAndCloses) {
    TFtpServerForm* main = start();
    // A value that is not there at start, so finding it in the file shows that closing saved what
    // the window held.
    main->eHomeDir->setText("/srv/share");
    EXPECT_TRUE(main->close());
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(fileText(brindleIni()).contains("HomeDir=/srv/share"));
}

// "Quit" and the tray menu's "Exit" both save, but differ in what they record: "Quit" ends tray
// mode and the file says 0, while "Exit" in the next test keeps it and the file says 1.
TEST_F(MainWindowTest, QuitInTrayModeLeavesTrayModeAndSavesTrayIconOff) {
    TFtpServerForm* main = start();
    main->miTrayIcon->trigger();
    ASSERT_TRUE(main->InTrayMode);
    main->MnuQuit->trigger();
    EXPECT_FALSE(main->InTrayMode);
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(fileText(brindleIni()).contains("TrayIcon=0"));
}

TEST_F(MainWindowTest, ExitFromTheTrayMenuSavesTrayIconOn) {
    TFtpServerForm* main = start();
    main->miTrayIcon->trigger();
    main->Exit1->trigger();
    EXPECT_TRUE(fileText(brindleIni()).contains("TrayIcon=1"));
}

TEST_F(MainWindowTest, FailedSaveShowsTheErrorAndKeepsTheWindowOpen) {
    TFtpServerForm* main = start();
    // A folder cannot be opened for writing by any user, so this fails for root too, where taking
    // away write permission would not.
    QDir().mkpath(brindleIni()); // a folder where the file should be: it cannot be written
    // close() returns false when the window refuses to close.
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBoxes::Kind::Error);
    EXPECT_EQ(boxes[0].text, "Unable to write to " + brindleIni());

    // "Exit" stops at the same error and the program goes on.
    main->Exit1->trigger();
    // The count goes from 1 to 2: each failed attempt shows exactly one box.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Unable to write to " + brindleIni());
    EXPECT_TRUE(main->isVisible());
}

// Throws in two places, a handler connected to a signal and event() itself, because the two errors
// are caught in different places.
class Thrower : public QObject {
public:
    void Fail(QObject*) { throw std::runtime_error("'abc' is not a valid integer value"); }

protected:
    // Only QEvent::User throws. Other events go on to QObject, so the object otherwise behaves
    // normally.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error("raised in an event handler");
        return QObject::event(event);
    }
};

TEST_F(MainWindowTest, AnErrorInAHandlerIsShownAndTheProgramGoesOn) {
    Thrower thrower;
    QPushButton button;
    // An exception must not travel through Qt's signal delivery, so bind() has to catch it around
    // the handler. The second click shows that the connection still works after the first error.
    HandlerErrors::bind(&button, &QPushButton::clicked, &thrower, &Thrower::Fail);
    button.click();
    button.click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, MessageBoxes::Kind::Error);
    EXPECT_EQ(boxes[0].text, "'abc' is not a valid integer value");

    // An error that leaves any event handler is caught by the application object.
    QEvent event(QEvent::User);
    // sendEvent() delivers at once through the application object's notify(), so the box is
    // already recorded when it returns. It does not take ownership, which is why the event can
    // live on the stack.
    QCoreApplication::sendEvent(&thrower, &event);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, "raised in an event handler");
}

// The keyboard focus is drawn in the highlight colour; on the light blue panel it must stand out.
TEST_F(MainWindowTest, KeyboardFocusStandsOutOnTheBluePanel) {
    TFtpServerForm* main = start();
    // Relative luminance as WCAG defines it, from 0 for black to 1 for white. Each channel is
    // scaled from 0..255 to 0..1 and made linear before the weights are applied.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    for (QWidget* control :
         {static_cast<QWidget*>(main->ShareButton), static_cast<QWidget*>(main->ePassword),
          static_cast<QWidget*>(main->Startbutton), static_cast<QWidget*>(main->MailButton)}) {
        // The highlight is read from the control's own palette, since a control can have a
        // different one from the window's.
        const double focus = luminance(control->palette().color(QPalette::Highlight));
        const double panel = luminance(main->Panel1->palette().color(QPalette::Window));
        // The lighter colour goes on top, so the ratio is at least 1 whichever of the two it is.
        // Adding 0.05 keeps black from dividing by zero.
        const double contrast = (std::max(focus, panel) + 0.05) / (std::min(focus, panel) + 0.05);
        // The panel's 166, 202, 240 has a luminance of about 0.57. Even white reaches only 1.05 /
        // 0.62, about 1.7, so no lighter highlight can pass: it has to be dark, with a luminance
        // of about 0.155 or less.
        EXPECT_GE(contrast, 3.0) << control->objectName().toStdString();
    }
}

} // namespace
