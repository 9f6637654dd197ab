#include "BrindleGrabs.h"

#include "Chrome.h"

#include "ui/MailWizSenderForm.h"

#include <QLineEdit>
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

} // namespace grabs
