// Every window, dialog and message box of the program lies fully on the screen, title bar and
// frame included, on a real X display whose window manager draws them (run by
// with-window-manager.sh, once at scale 1 and once at scale 2). Each window is opened the way the
// user opens it, after a first run and after places saved where it would be out of view: at the
// very corner (the title bar above the screen), by a run at another scale, at the far corner, and
// on a screen that is gone.
#include "../ConsoleFixture.h"

#include "DescriptorCheck.h"
#include "EventPump.h"
#include "ui/AboutBox.h"
#include "ui/AccessRightsForm.h"
#include "ui/BrowserForm.h"
#include "ui/HelpForm.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/PortConfigForm.h"
#include "ui/ReachabilityForm.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>

// The web engine library (not built by us) frees one of its objects through a base of another
// size, which AddressSanitizer reports as a new/delete type mismatch; that one check is off in this
// program. Read by AddressSanitizer only; ASAN_OPTIONS can still override it.
extern "C" __attribute__((used)) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace {

struct WindowCase {
    const char* name;
    const char* section; // where its place is kept; the main window's for those without one
    bool inCorvaleIni;
    // Opens the window as the user does and gives it back (message boxes: see MessageBoxCase).
    std::function<QWidget*(TFtpServerForm*)> open;
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

std::string Describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

bool Framed(const QWidget* window) {
    return window->frameGeometry().top() < window->geometry().top();
}

class WindowsInView : public ConsoleFixture, public ::testing::WithParamInterface<WindowCase> {
protected:
    // The places to try, as "Left=..\nTop=..\n" lines; empty: nothing saved (a first run).
    QStringList Places() const {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        return {
            QString(),
            QStringLiteral("Left=0\nTop=0\n"),
            QStringLiteral("Left=1\nTop=10\n"), // a run at scale 2: its title bar was 10 pixels high
            QStringLiteral("Left=%1\nTop=%2\n").arg(area.right() - 40).arg(area.bottom() - 40),
            QStringLiteral("Left=-3000\nTop=-2000\n"),
        };
    }

    // Starts the program with `place` saved for the case's window, and waits until the window
    // manager has framed the main window.
    TFtpServerForm* StartWith(const QString& place) {
        const WindowCase& c = GetParam();
        if (!place.isEmpty())
            writeSettingsFile(QStringLiteral("[%1]\n").arg(QLatin1String(c.section)) + place,
                              c.inCorvaleIni ? QStringLiteral("Corvale.ini") : QStringLiteral("Brindle.ini"));
        TFtpServerForm* main = start();
        EXPECT_TRUE(PumpUntil([&] { return Framed(main); }, 60000)) << "no window manager framed the window";
        return main;
    }

    // Waits until `window` is framed and lies fully on its screen; true when it does.
    static bool InView(QWidget* window, const QString& place) {
        const auto fits = [window] {
            const QScreen* screen = window->screen();
            return Framed(window) && screen && screen->availableGeometry().contains(window->frameGeometry());
        };
        if (PumpUntil(fits, 30000)) return true;
        ADD_FAILURE() << window->objectName().toStdString() << " saved as "
                      << place.simplified().toStdString() << ": frame at "
                      << Describe(window->frameGeometry()) << ", screen "
                      << Describe(window->screen()->availableGeometry());
        return false;
    }

    void TearDown() override {
        QFile::remove(brindleIni());
        QFile::remove(corvaleIni());
        ConsoleFixture::TearDown();
    }
};

TEST_P(WindowsInView, AtEverySavedPlace) {
    for (const QString& place : Places()) {
        TFtpServerForm* main = StartWith(place);
        QWidget* window = GetParam().open(main);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible()) << GetParam().name;
        InView(window, place);
        finish();
        QFile::remove(brindleIni());
        QFile::remove(corvaleIni());
    }
}

QWidget* Triggered(QAction* item, QWidget* window) {
    item->trigger();
    return window;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsInView,
    ::testing::Values(
        WindowCase{"Main", "Window - Main", false, [](TFtpServerForm* main) { return main; }},
        WindowCase{"About", "Window - About", true,
                   [](TFtpServerForm*) {
                       // Opened modal by its menu item; shown the same way, without the wait.
                       Windows::AboutBox->show();
                       return static_cast<QWidget*>(Windows::AboutBox);
                   }},
        WindowCase{"Mail", "Window - Mail", false,
                   [](TFtpServerForm* main) {
                       QTest::mouseClick(main->MailButton, Qt::LeftButton);
                       return static_cast<QWidget*>(Windows::MailWizSenderForm);
                   }},
        WindowCase{
            "Access", "Window - Access", false,
            [](TFtpServerForm* main) { return Triggered(main->AccessRights1, Windows::AccessRightsForm); }},
        WindowCase{"Help", "Window - Help", false,
                   [](TFtpServerForm* main) { return Triggered(main->OnlineManual1, Windows::HelpForm); }},
        WindowCase{"IP", "Window - IP", false,
                   [](TFtpServerForm* main) { return Triggered(main->IP_Override, Windows::IPConfigForm); }},
        WindowCase{"Port", "Window - Port", false,
                   [](TFtpServerForm* main) { return Triggered(main->FTPPort1, Windows::PortConfigForm); }},
        WindowCase{
            "Browser", "Window - Browser", false,
            [](TFtpServerForm* main) {
                ExemptFromDescriptorCheck(
                    "the web engine opens its own descriptors on first use and keeps them for the whole run");
                return Triggered(main->WhatismyIP1, Windows::BrowserForm);
            }},
        WindowCase{"Reachability", "Window - Main", false,
                   [](TFtpServerForm* main) -> QWidget* {
                       main->ReachabilityCheck1->trigger();
                       return main->findChild<ReachabilityForm*>();
                   }}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// A message box (here: Start without a shared folder) over a main window saved at each place.
class MessageBoxInView : public ConsoleFixture {};

TEST_F(MessageBoxInView, OverTheMainWindowAtEverySavedPlace) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QStringList places{
        QStringLiteral("Left=0\nTop=0\nWidth=200\nHeight=120\n"),
        QStringLiteral("Left=%1\nTop=%2\n").arg(area.right() - 40).arg(area.bottom() - 40),
    };
    for (const QString& place : places) {
        writeSettingsFile(QStringLiteral("[Window - Main]\n") + place);
        TFtpServerForm* main = start();
        ASSERT_TRUE(PumpUntil([&] { return Framed(main); }, 60000)) << "no window manager framed the window";
        MessageBoxes::setAnswerer({}); // the real box
        bool checked = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no message box";
                return;
            }
            const auto fits = [box] {
                return Framed(box) && box->screen()->availableGeometry().contains(box->frameGeometry());
            };
            EXPECT_TRUE(PumpUntil(fits, 30000))
                << place.simplified().toStdString() << ": box at " << Describe(box->frameGeometry());
            checked = true;
            box->accept();
        });
        main->eHomeDir->clear();
        QTest::mouseClick(main->Startbutton, Qt::LeftButton);
        EXPECT_TRUE(checked);
        finish();
        QFile::remove(brindleIni());
    }
}

} // namespace
