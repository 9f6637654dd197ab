// The wizard among the program's real windows: both ways of opening it, and the link built from
// the main window's address label and password box and the port dialog's choice.
#include "../ConsoleFixture.h"

#include "MailLinkCatcher.h"
#include "MailtoMessage.h"
#include "ui/ClickLabel.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/MaskEdit.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>

namespace {

class MailWizardWiring : public ConsoleFixture {
protected:
    TFtpServerForm* main = nullptr;
    TMailWizSenderForm* wizard = nullptr;

    void SetUp() override {
        ConsoleFixture::SetUp();
        main = start();
        wizard = Windows::MailWizSenderForm;
        // The address label shows a hand-set address after each refresh.
        Windows::IPConfigForm->IPRadioGroup->SetItemIndex(1);
        Windows::IPConfigForm->Manual_IPBox->setText(QStringLiteral("203.0.113.7"));
    }

    void choosePort(int item, const QString& text) {
        Windows::PortConfigForm->FTPRadioGroup->SetItemIndex(item);
        Windows::PortConfigForm->FTPPortBox->setText(text);
    }

    // The ftp:// line of the mail that the last button hands over.
    QString sendAndReadFtpLine() {
        MailLinkCatcher mail;
        QTest::mouseClick(wizard->BitBtn1, Qt::LeftButton);
        QTest::mouseClick(wizard->BitBtn3, Qt::LeftButton);
        QTest::mouseClick(wizard->BitBtn6, Qt::LeftButton);
        EXPECT_FALSE(wizard->isVisible());
        if (mail.links.size() != 1) {
            ADD_FAILURE() << "links handed over: " << mail.links.size();
            return QString();
        }
        return MailtoMessage::Read(mail.links.first()).lines().value(4);
    }
};

TEST_F(MailWizardWiring, ButtonOpensTheWizardOnItsFirstPageWithAFreshAddress) {
    main->IPLabel->setText(QStringLiteral("IP Address"));
    QTest::mouseClick(main->MailButton, Qt::LeftButton);
    ASSERT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->MailWizard->currentWidget(), wizard->SenderTab);
    EXPECT_EQ(main->IPLabel->text(), QStringLiteral("203.0.113.7"));
}

TEST_F(MailWizardWiring, MenuItemOpensTheWizardInTheMiddleOfTheScreen) {
    wizard->move(0, 0);
    main->EmailLink1->trigger();
    ASSERT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->MailWizard->currentWidget(), wizard->SenderTab);
    const QRect screen = wizard->screen()->availableGeometry();
    EXPECT_LE((wizard->frameGeometry().center() - screen.center()).manhattanLength(), 2);
}

TEST_F(MailWizardWiring, LinkCarriesTheAddressThePasswordAsTypedAndThePortTheServerWillUse) {
    main->ePassword->setText(QStringLiteral("pass word"));
    wizard->RecipientEdit->setText(QStringLiteral("friend"));

    // A first run: the port choice reads "Use Default FTP Port (21)" while the box holds 62151,
    // and the server listens on the box's port.
    ASSERT_EQ(Windows::PortConfigForm->FTPRadioGroup->ItemIndex(), 0);
    ASSERT_EQ(Windows::PortConfigForm->FTPPortBox->text(), QStringLiteral("62151"));
    QTest::mouseClick(main->MailButton, Qt::LeftButton);
    EXPECT_EQ(sendAndReadFtpLine(), QStringLiteral("ftp://friend:pass%20word@203.0.113.7:62151"));
    EXPECT_EQ(main->ePassword->text(), QStringLiteral("pass word")) << "the password stays as typed";

    choosePort(1, QStringLiteral("00080"));
    main->EmailLink1->trigger();
    EXPECT_EQ(sendAndReadFtpLine(), QStringLiteral("ftp://friend:pass%20word@203.0.113.7:80"));

    choosePort(0, QStringLiteral("00021"));
    main->EmailLink1->trigger();
    EXPECT_EQ(sendAndReadFtpLine(), QStringLiteral("ftp://friend:pass%20word@203.0.113.7"));
}

} // namespace
