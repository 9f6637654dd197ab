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

TEST_F(MailWizardWiring, LinkCarriesTheMainWindowsAddressAndPasswordAndTheChosenPort) {
    main->ePassword->setText(QStringLiteral(" pass word "));
    wizard->RecipientEdit->setText(QStringLiteral("friend"));

    choosePort(0, QStringLiteral("62151"));
    QTest::mouseClick(main->MailButton, Qt::LeftButton);
    EXPECT_EQ(sendAndReadFtpLine(), QStringLiteral("ftp://friend:password@203.0.113.7"));
    // The server now expects the password as the link carries it.
    EXPECT_EQ(main->ePassword->text(), QStringLiteral("password"));

    choosePort(1, QStringLiteral("62151"));
    main->EmailLink1->trigger();
    EXPECT_EQ(sendAndReadFtpLine(), QStringLiteral("ftp://friend:password@203.0.113.7:62151"));

    choosePort(1, QStringLiteral("00080"));
    main->EmailLink1->trigger();
    EXPECT_EQ(sendAndReadFtpLine(), QStringLiteral("ftp://friend:password@203.0.113.7:00080"));
}

} // namespace
