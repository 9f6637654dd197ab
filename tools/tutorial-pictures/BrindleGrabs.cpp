#include "BrindleGrabs.h"

#include "Chrome.h"

#include "ui/AboutBox.h"
#include "ui/AccessRightsForm.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/MaskEdit.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <algorithm>

using namespace Chrome;

namespace Grabs {

QStringList& problems() {
    static QStringList found;
    return found;
}

QImage mailWizard(int page, QSize outer) {
    TMailWizSenderForm wizard;
    wizard.SenderEdit->setText(QStringLiteral("Ann"));
    wizard.RecipientEdit->setText(QStringLiteral("Bob"));
    wizard.AddressEdit->setText(QStringLiteral("bob@mail.example"));
    // The page argument indexes this array, so it must be 0 for the sender, 1 for the recipient or
    // 2 for the address.
    QWidget* pages[] = {wizard.SenderTab, wizard.RecipientTab, wizard.AddressTab};
    // Showing the wizard brings back its first page; the page to picture is chosen after that.
    return framedWindow(&wizard, outer, wizard.windowTitle(), Frame::Dialog,
                        [&] { wizard.MailWizard->setCurrentWidget(pages[page]); });
}

QImage aboutBox(QSize outer) {
    TAboutBox about;
    // The pictures show one day of December 2026 (see the log lines): the copyright line's year
    // is that day's, not the year the pictures are made in.
    about.Copyright->setText(about.Copyright->text().replace(QRegularExpression(QStringLiteral("-\\d{4} ")),
                                                             QStringLiteral("-2026 ")));
    return fittedWindow(&about, outer, about.windowTitle(), Frame::Dialog);
}

QImage accessRights(QSize outer) {
    TAccessRightsForm access;
    // Calls the button's handler directly, with the button as sender, so the picture shows the
    // form as it is after that click.
    access.ClearAllButtonClick(access.ClearAllButton);
    return fittedWindow(&access, outer, access.windowTitle(), Frame::Dialog);
}

QImage ipConfiguration(QSize outer) {
    TIPConfigForm ip;
    QString label;
    ip.ConnectMainWindow([] { return QStringLiteral("10.0.0.5"); },
                         [&label](const QString& text) { label = text; });
    ip.IPRadioGroup->SetItemIndex(1);
    return fittedWindow(&ip, outer, ip.windowTitle(), Frame::Dialog, [&ip] {
        // The mode is chosen again here so that it holds at the moment of rendering, and the
        // address is filled in after it.
        ip.IPRadioGroup->SetItemIndex(1);
        ip.Manual_IPBox->setText(QStringLiteral("203.0.113.45"));
    });
}

QImage portConfiguration(QSize outer) {
    // At its own scale: laid out at the picture's width, its top part shown (the port choice and
    // the boxes), the rest cut off below.
    TPortConfigForm port;
    port.FTPRadioGroup->SetItemIndex(1);
    const QRect client = clientRect(outer, Frame::Dialog);
    const QSize size(client.width(),
                     std::max({client.height(), port.layout()->totalHeightForWidth(client.width()),
                               int(TPortConfigForm::DesignHeight)}));
    const QImage inside = render(&port, size, [&port] {
        port.FTPRadioGroup->SetItemIndex(1);
        port.FTPRadioGroupClick(&port);
    });
    // The page explains the port choice and the port box: both must show whole.
    QRect portRow;
    for (const QWidget* shown :
         {static_cast<QWidget*>(port.FTPRadioGroup), static_cast<QWidget*>(port.Label3),
          static_cast<QWidget*>(port.FTPPortBox), static_cast<QWidget*>(port.Label8)})
        portRow |= QRect(shown->mapTo(&port, QPoint(0, 0)), shown->size());
    if (!QRect(QPoint(0, 0), client.size()).contains(portRow))
        problems()
            << QStringLiteral(
                   "TabSheet14a: the port choice and the FTP Port box span %1,%2 to %3,%4; the picture "
                   "ends at %5,%6")
                   .arg(portRow.left())
                   .arg(portRow.top())
                   .arg(portRow.right())
                   .arg(portRow.bottom())
                   .arg(client.width() - 1)
                   .arg(client.height() - 1);
    QImage picture(outer, QImage::Format_RGB32);
    QPainter p(&picture);
    drawFrame(p, outer, port.windowTitle(), Frame::Dialog);
    p.drawImage(client.topLeft(), inside, QRect(QPoint(0, 0), client.size()));
    return picture;
}

QImage folderDialog(QSize outer) {
    // The folder dialog Brindle really shows, in a home folder of the pictures' user.
    static QTemporaryDir home;
    const QString ann = home.path() + QStringLiteral("/home/ann");
    for (const char* folder : {"Desktop", "Documents", "Music", "Pictures", "Shared", "Videos"})
        QDir().mkpath(ann + QLatin1Char('/') + QLatin1String(folder));
    QFileDialog dialog(nullptr, QStringLiteral("Select the folder to share"), ann);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setViewMode(QFileDialog::List);
    return framedWindow(&dialog, outer, dialog.windowTitle(), Frame::Dialog, [&] {
        dialog.setDirectory(ann);
        dialog.selectFile(ann + QStringLiteral("/Shared"));
        // The folder list fills itself from the disk in the background.
        QElapsedTimer waited;
        waited.start();
        // Waits for six rows, one for each folder made above. After three seconds the picture is
        // taken with whatever has arrived, so a slow disk cannot hold the program up for good.
        while (waited.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView")))
                if (view->model() && view->model()->rowCount(view->rootIndex()) >= 6) break;
        }
        QCoreApplication::processEvents();
    });
}

} // namespace Grabs
