// The main window's tray mode: the check item, and bringing the window back.
#include "ui/FtpServerForm.h"

#include <QAction>

void TFtpServerForm::miTrayIconClick(QObject*) {
    // The item has already turned its check mark; tray mode follows it. (The notification-area
    // icon itself comes with the tray.)
    InTrayMode = miTrayIcon->isChecked();
}

void TFtpServerForm::piOpenClick(QObject*) {
    showNormal();
    raise();
    activateWindow();
}
