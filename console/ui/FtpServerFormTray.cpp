// The main window's tray mode: the check item, the notification-area icon with its pop-up menu,
// and bringing the window back.
#include "ui/FtpServerForm.h"

#include "ui/TrayIcon.h"

#include <QAction>
#include <QApplication>

void TFtpServerForm::miTrayIconClick(QObject*) {
    // The item has already turned its check mark; tray mode follows it.
    InTrayMode = miTrayIcon->isChecked();
    if (!TrayIconData) {
        TrayIconData = new TrayIcon(this);
        connect(TrayIconData, &TrayIcon::DoubleClicked, this, [this] { piOpen->trigger(); });
    }
    if (InTrayMode) {
        // The application's icon and title as they are now; the window itself stays as it is.
        TrayIconData->Add(QApplication::windowIcon(), QCoreApplication::applicationName(), PopUpMenu);
    } else {
        TrayIconData->Remove();
    }
}

bool TFtpServerForm::HidesIntoTray() const {
    // Only an icon that the desktop really shows can stand in for the window; without a
    // notification area a minimised window keeps its taskbar entry and stays reachable.
    return InTrayMode && TrayIconData && TrayIconData->IsShownInTray();
}

void TFtpServerForm::RemoveTrayIcon() {
    if (TrayIconData) TrayIconData->Remove();
}

void TFtpServerForm::piOpenClick(QObject*) {
    showNormal();
    raise();
    activateWindow();
}
