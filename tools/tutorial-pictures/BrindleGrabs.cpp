#include "BrindleGrabs.h"

#include "Chrome.h"

#include "ui/AboutBox.h"
#include "ui/AccessRightsForm.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

using namespace chrome;

namespace grabs {

QImage mailWizard(int page, QSize outer) {
    TMailWizSenderForm wizard;
    wizard.SenderEdit->setText(QStringLiteral("Ann"));
    wizard.RecipientEdit->setText(QStringLiteral("Bob"));
    wizard.AddressEdit->setText(QStringLiteral("bob@mail.example"));
    QWidget* pages[] = {wizard.SenderTab, wizard.RecipientTab, wizard.AddressTab};
    // Showing the wizard brings back its first page; the page to picture is chosen after that.
    return framedWindow(&wizard, outer, wizard.windowTitle(), Frame::Dialog,
                        [&] { wizard.MailWizard->setCurrentWidget(pages[page]); });
}

QImage aboutBox(QSize outer) {
    TAboutBox about;
    return fittedWindow(&about, outer, about.windowTitle(), Frame::Dialog);
}

QImage accessRights(QSize outer) {
    TAccessRightsForm access;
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
        ip.IPRadioGroup->SetItemIndex(1);
        ip.Manual_IPBox->setText(QStringLiteral("203.0.113.45"));
    });
}

QImage portConfiguration(QSize outer) {
    TPortConfigForm port;
    port.FTPRadioGroup->SetItemIndex(1);
    return fittedWindow(&port, outer, port.windowTitle(), Frame::Dialog,
                        [&port] { port.FTPRadioGroup->SetItemIndex(1); });
}

} // namespace grabs
