// The wizard among the program's real windows: both ways of opening it, and the link built from
// the main window's address label and password box and the port dialog's choice.
#include "../ConsoleFixture.h"

#include "MailLinkCatcher.h"
#include "MailtoMessage.h"
#include "ui/ClickLabel.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/MaskEdit.h"
#include "ui/MessageBoxes.h"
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

    // A first run: the box holds 62151, a port set by hand, and the server listens on it.
    ASSERT_EQ(Windows::PortConfigForm->FTPRadioGroup->ItemIndex(), 1);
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

// A first run, then Configure > FTP Port and OK without touching anything: the port, and with it
// the invitation already sent, stays as it was.
TEST_F(MailWizardWiring, PortDialogAfterAFirstRunKeepsThePortOfTheInvitation) {
    wizard->RecipientEdit->setText(QStringLiteral("friend"));
    main->ePassword->setText(QStringLiteral("secret"));
    QTest::mouseClick(main->MailButton, Qt::LeftButton);
    const QString sent = sendAndReadFtpLine();
    ASSERT_EQ(sent, QStringLiteral("ftp://friend:secret@203.0.113.7:62151"));

    boxAnswer = MessageBoxes::Answer::Ok; // "This will stop the server and disconnect any users"
    main->FTPPort1->trigger();
    TPortConfigForm* dialog = Windows::PortConfigForm;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->FTPRadioGroup->ItemIndex(), 1) << "Manually Configure FTP Port";
    EXPECT_EQ(dialog->PortInUseNote->text(),
              QStringLiteral("The server uses port 62151, set by hand: invitations carry it."));
    QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());

    EXPECT_EQ(main->ListeningPort(), QStringLiteral("62151")) << "the port of the next start";
    main->EmailLink1->trigger();
    EXPECT_EQ(sendAndReadFtpLine(), sent);
}

} // namespace
