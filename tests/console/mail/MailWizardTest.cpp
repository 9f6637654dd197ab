#include "ui/MailWizSenderForm.h"

#include "MailLinkCatcher.h"
#include "MailtoMessage.h"

#include "core/PasswordEdges.h"
#include "ui/MessageBoxes.h"
#include "ui/QrCodeLabel.h"
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// While alive, answers every message box with OK and keeps the texts shown.
struct MessageBoxAnswers {
    MessageBoxAnswers() {
        MessageBoxes::setAnswerer([this](const MessageBoxes::Request& request) {
            texts << request.text;
            return MessageBoxes::Answer::Ok;
        });
    }
    ~MessageBoxAnswers() { MessageBoxes::setAnswerer({}); }
    QStringList texts;
};

// The wizard with stand-ins for the other windows' controls it reads.
struct WizardFixture : testing::Test {
    QLabel ipLabel{QStringLiteral("10.0.0.5")};
    QLineEdit ePassword{QStringLiteral("secret")};
    QLineEdit portBox{QStringLiteral("21")};
    QString encryptionNote; // what the encryption says to the friend ("" : nothing)
    QString webPort;        // the web page's port while it runs ("" : none)
    TMailWizSenderForm wizard;

    WizardFixture() {
        wizard.SetSources({
            [this] { return ipLabel.text(); },
            [this] { return ePassword.text(); },
            [this] { return portBox.text(); },
            [] { return QStringLiteral("http://www.example.com"); },
            {}, // the desktop is asked (MailLinkCatcher says what it answers)
            [this] { return encryptionNote; },
            [this] { return webPort; },
        });
    }

    QWidget* page() const { return wizard.MailWizard->currentWidget(); }

    // Walks through the three pages and presses the last button.
    void sendInvitation() {
        wizard.ShowFromButton();
        QTest::mouseClick(wizard.BitBtn1, Qt::LeftButton);
        QTest::mouseClick(wizard.BitBtn3, Qt::LeftButton);
        QTest::mouseClick(wizard.BitBtn6, Qt::LeftButton);
    }
};

TEST_F(WizardFixture, LooksAsDesigned) {
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Mail Wizard"));
    EXPECT_EQ(wizard.size(), QSize(308, 230));
    EXPECT_TRUE(wizard.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(wizard.MailWizard->count(), 3);
    EXPECT_EQ(wizard.MailWizard->widget(0)->objectName(), QStringLiteral("SenderTab"));
    EXPECT_EQ(wizard.MailWizard->widget(1)->objectName(), QStringLiteral("RecipientTab"));
    EXPECT_EQ(wizard.MailWizard->widget(2)->objectName(), QStringLiteral("AddressTab"));
    EXPECT_EQ(wizard.SenderLabel->text(),
              QStringLiteral(
                  "Please enter your name so that your friend knows who is sending them this Corvale Link."));
    EXPECT_EQ(wizard.RecipientLabel->text(),
              QStringLiteral("Please enter a Nickname for your friend. This will be thier Login Username"));
    EXPECT_EQ(wizard.AddressLabel->text(),
              QStringLiteral("Please enter a valid email address of your friend"));
    EXPECT_EQ(wizard.SenderEdit->text(), QStringLiteral("Sender"));
    EXPECT_EQ(wizard.RecipientEdit->text(), QStringLiteral("User"));
    EXPECT_EQ(wizard.RecipientEdit->toolTip(), QStringLiteral("No Leading or Trailing Spaces"));
    EXPECT_EQ(wizard.AddressEdit->text(), QString());

    struct Button {
        QPushButton* button;
        const char* name;
        const char* caption;
        QWidget* page;
    };
    for (const Button& b : {Button{wizard.BitBtn1, "BitBtn1", "&NEXT", wizard.SenderTab},
                            Button{wizard.BitBtn2, "BitBtn2", "&Cancel", wizard.SenderTab},
                            Button{wizard.BitBtn3, "BitBtn3", "&Next", wizard.RecipientTab},
                            Button{wizard.BitBtn4, "BitBtn4", "&Back", wizard.RecipientTab},
                            Button{wizard.BitBtn5, "BitBtn5", "&Back", wizard.AddressTab},
                            Button{wizard.BitBtn6, "BitBtn6", "NEXT", wizard.AddressTab}}) {
        EXPECT_EQ(b.button->objectName(), QString::fromLatin1(b.name));
        EXPECT_EQ(b.button->text(), QString::fromLatin1(b.caption)) << b.name;
        EXPECT_FALSE(b.button->icon().isNull()) << b.name;
        EXPECT_TRUE(b.page->isAncestorOf(b.button)) << b.name;
    }
    // The edits are found by name (the settings file reads and writes them).
    EXPECT_EQ(wizard.findChild<QLineEdit*>(QStringLiteral("SenderEdit")), wizard.SenderEdit);
    EXPECT_EQ(wizard.findChild<QLineEdit*>(QStringLiteral("RecipientEdit")), wizard.RecipientEdit);
    EXPECT_EQ(wizard.findChild<QLineEdit*>(QStringLiteral("AddressEdit")), wizard.AddressEdit);
}

TEST_F(WizardFixture, ButtonsMoveBetweenPagesAndEveryShowingStartsOnTheFirst) {
    MailLinkCatcher mail;
    wizard.ShowFromButton();
    EXPECT_EQ(page(), wizard.SenderTab);
    struct Step {
        QPushButton* button;
        QWidget* expected;
    };
    for (const Step& step :
         {Step{wizard.BitBtn1, wizard.RecipientTab}, Step{wizard.BitBtn4, wizard.SenderTab},
          Step{wizard.BitBtn1, wizard.RecipientTab}, Step{wizard.BitBtn3, wizard.AddressTab},
          Step{wizard.BitBtn5, wizard.RecipientTab}, Step{wizard.BitBtn3, wizard.AddressTab}}) {
        QTest::mouseClick(step.button, Qt::LeftButton);
        EXPECT_EQ(page(), step.expected) << step.button->objectName().toStdString();
    }
    wizard.hide();
    wizard.ShowFromMenu();
    EXPECT_EQ(page(), wizard.SenderTab);
    EXPECT_TRUE(mail.links.isEmpty());
}

TEST_F(WizardFixture, CancelClosesAndOpensNothing) {
    MailLinkCatcher mail;
    wizard.SenderEdit->setText(QStringLiteral("Ann"));
    wizard.ShowFromButton();
    QTest::mouseClick(wizard.BitBtn2, Qt::LeftButton);
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_TRUE(mail.links.isEmpty());
    // What was typed stays for the next time.
    EXPECT_EQ(wizard.SenderEdit->text(), QStringLiteral("Ann"));
}

TEST_F(WizardFixture, MenuOpensTheWizardInTheMiddleOfTheScreen) {
    wizard.move(0, 0);
    wizard.ShowFromMenu();
    ASSERT_TRUE(wizard.isVisible());
    const QRect screen = wizard.screen()->availableGeometry();
    EXPECT_LE((wizard.frameGeometry().center() - screen.center()).manhattanLength(), 2);
}

TEST_F(WizardFixture, LastButtonHandsTheLinkToTheMailProgramAndCloses) {
    MailLinkCatcher mail;
    wizard.SenderEdit->setText(QStringLiteral("Ann Smith"));
    wizard.RecipientEdit->setText(QStringLiteral(" b o b "));
    wizard.AddressEdit->setText(QStringLiteral("bob@example.org"));
    ePassword.setText(QStringLiteral("se cret"));
    portBox.setText(QStringLiteral("62151"));
    sendInvitation();

    ASSERT_EQ(mail.links.size(), 1);
    EXPECT_FALSE(wizard.isVisible());
    const MailtoMessage message = MailtoMessage::Read(mail.links.first());
    EXPECT_EQ(message.recipient, QStringLiteral("bob@example.org"));
    EXPECT_EQ(message.subject, QStringLiteral("Corvale File Sharing Invitation"));
    EXPECT_EQ(message.lines().value(0),
              QStringLiteral("Ann Smith has sent this invitation in order to share files with you."));
    EXPECT_EQ(message.lines().value(4), QStringLiteral("ftp://%20b%20o%20b%20:se%20cret@10.0.0.5:62151"));
    EXPECT_EQ(message.lines().value(8),
              QStringLiteral(
                  "To get your own Corvale Server or for additional support visit http://www.example.com"));
    // Both boxes keep their texts: friends told the password before still log in with it.
    EXPECT_EQ(wizard.RecipientEdit->text(), QStringLiteral(" b o b "));
    EXPECT_EQ(ePassword.text(), QStringLiteral("se cret"));

    // With TLS offered the fingerprint follows the link, in a paragraph of its own.
    encryptionNote = QStringLiteral("Your FTP program can encrypt the connection ... AB:CD.");
    wizard.SenderEdit->setText(QStringLiteral("Ann Smith"));
    sendInvitation();
    ASSERT_EQ(mail.links.size(), 2);
    const MailtoMessage withNote = MailtoMessage::Read(mail.links.last());
    EXPECT_EQ(withNote.lines().value(4), QStringLiteral("ftp://%20b%20o%20b%20:se%20cret@10.0.0.5:62151"));
    EXPECT_EQ(withNote.lines().value(6), encryptionNote);
    EXPECT_EQ(withNote.lines().value(8).left(24), QStringLiteral("If you cannot connect th"));
}

TEST_F(WizardFixture, EnterInAPageBoxGoesForward) {
    MailLinkCatcher mail;
    wizard.AddressEdit->setText(QStringLiteral("bob@example.org"));
    wizard.ShowFromButton();
    QTest::keyClick(wizard.SenderEdit, Qt::Key_Return);
    EXPECT_EQ(page(), wizard.RecipientTab);
    QTest::keyClick(wizard.RecipientEdit, Qt::Key_Enter);
    EXPECT_EQ(page(), wizard.AddressTab);
    QTest::keyClick(wizard.AddressEdit, Qt::Key_Return);
    EXPECT_EQ(mail.links.size(), 1);
    EXPECT_FALSE(wizard.isVisible());
}

TEST_F(WizardFixture, CopyButtonsPutTheLinkOrTheWholeInvitationOnTheClipboard) {
    const struct {
        QPushButton* button;
        const char* caption;
        QStringList clipboard; // its lines
        QString message;
    } cases[] = {
        {wizard.CopyLinkButton,
         "Copy Link",
         {QStringLiteral("ftp://bob:secret@10.0.0.5:62151")},
         TMailWizSenderForm::CopiedLinkMessage()},
        {wizard.CopyInvitationButton,
         "Copy Invitation",
         {QStringLiteral("Corvale File Sharing Invitation"), QString(),
          QStringLiteral("Ann has sent this invitation in order to share files with you."), QString(),
          QStringLiteral("In order to access these files click on the link below."), QString(),
          QStringLiteral("ftp://bob:secret@10.0.0.5:62151"), QString(),
          QStringLiteral("If you cannot connect then Ann may no longer be online or may have changed the "
                         "password."),
          QString(),
          QStringLiteral("To get your own Corvale Server or for additional support visit "
                         "http://www.example.com")},
         TMailWizSenderForm::CopiedMessage()},
    };
    wizard.SenderEdit->setText(QStringLiteral("Ann"));
    wizard.RecipientEdit->setText(QStringLiteral("bob"));
    portBox.setText(QStringLiteral("62151"));
    for (const auto& c : cases) {
        MailLinkCatcher mail;
        MessageBoxAnswers shown;
        QGuiApplication::clipboard()->clear();
        wizard.ShowFromButton();
        QTest::mouseClick(wizard.BitBtn1, Qt::LeftButton);
        QTest::mouseClick(wizard.BitBtn3, Qt::LeftButton);
        ASSERT_TRUE(c.button->isVisible()) << c.caption;
        EXPECT_EQ(c.button->text(), QString::fromLatin1(c.caption));
        QTest::mouseClick(c.button, Qt::LeftButton);

        EXPECT_TRUE(mail.links.isEmpty()) << "no mail program is asked";
        EXPECT_FALSE(wizard.isVisible()) << c.caption;
        EXPECT_EQ(QGuiApplication::clipboard()->text().split(u'\n'), c.clipboard) << c.caption;
        EXPECT_EQ(shown.texts, QStringList{c.message}) << c.caption;
    }
}

TEST_F(WizardFixture, TheAddressPageShowsTheLinkAsAQrCodeBesideCopyLink) {
    wizard.SenderEdit->setText(QStringLiteral("Ann"));
    wizard.RecipientEdit->setText(QStringLiteral("bob"));
    portBox.setText(QStringLiteral("62151"));
    wizard.ShowFromButton();
    QTest::mouseClick(wizard.BitBtn1, Qt::LeftButton);
    QTest::mouseClick(wizard.BitBtn3, Qt::LeftButton);
    ASSERT_NE(wizard.LinkQrCode, nullptr);
    EXPECT_TRUE(wizard.LinkQrCode->isVisible());
    EXPECT_EQ(wizard.LinkQrCode->link(), QStringLiteral("ftp://bob:secret@10.0.0.5:62151"));
    EXPECT_FALSE(wizard.LinkQrCode->pixmap().isNull());
    EXPECT_EQ(wizard.LinkQrCode->parentWidget(), wizard.CopyLinkButton->parentWidget());
    ASSERT_NE(wizard.LinkAdvice, nullptr);
    EXPECT_TRUE(wizard.LinkAdvice->isVisible());
    EXPECT_TRUE(wizard.LinkAdvice->text().contains(QStringLiteral("not by typing it into a search box")));
    // While the web page runs, the code is of its https:// link (which carries no password).
    webPort = QStringLiteral("62162");
    QTest::mouseClick(wizard.BitBtn5, Qt::LeftButton);
    QTest::mouseClick(wizard.BitBtn3, Qt::LeftButton);
    EXPECT_EQ(wizard.LinkQrCode->link(), QStringLiteral("https://10.0.0.5:62162/"));
}

// The code is a QR code: square, its three finder patterns (7 x 7 modules, a dark ring, a light
// ring, a dark 3 x 3 core) in three corners inside the quiet zone, and none in the fourth.
TEST(QrCode, HasTheThreeFinderPatternsInsideItsQuietZone) {
    const QImage image = QrCodeLabel::Render(QStringLiteral("https://192.0.2.7:62162/"), 1);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), image.height());
    const int modules = image.width() - 8;
    ASSERT_EQ((modules - 17) % 4, 0) << "a QR code of version V is 17 + 4V modules wide";
    auto dark = [&](int x, int y) { return qGray(image.pixel(x + 4, y + 4)) < 128; };
    auto finderAt = [&](int x0, int y0) {
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) {
                const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
                const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                if (dark(x0 + x, y0 + y) != (ring || core)) return false;
            }
        return true;
    };
    EXPECT_TRUE(finderAt(0, 0));
    EXPECT_TRUE(finderAt(modules - 7, 0));
    EXPECT_TRUE(finderAt(0, modules - 7));
    EXPECT_FALSE(finderAt(modules - 7, modules - 7));
    for (int i = -4; i < modules + 4; ++i) // the quiet zone is light
        EXPECT_FALSE(qGray(image.pixel(i + 4, 0)) < 128);
    EXPECT_TRUE(QrCodeLabel::Render(QString(), 4).isNull());
    EXPECT_TRUE(QrCodeLabel::Render(QString(5000, QLatin1Char('x')), 4).isNull())
        << "too long for any version";
}

// What the sharer is told after the last button, for each answer the desktop can give about the
// program that opens e-mail links. Only a mail program gets the link; otherwise the invitation
// waits on the clipboard and a message says why no mail opened.
TEST_F(WizardFixture, LastButtonTellsTheTruthAboutTheMailProgram) {
    const struct {
        const char* desktop;
        MailLinkCatcher::Desktop answer;
        bool handedOver;
        QString message; // empty: none
    } cases[] = {
        {"a mail program", MailLinkCatcher::Desktop::MailProgram, true, QString()},
        {"a mail program that cannot start", MailLinkCatcher::Desktop::FailingMailProgram, false,
         TMailWizSenderForm::NoMailProgramMessage()},
        {"nothing", MailLinkCatcher::Desktop::Nothing, false,
         QStringLiteral(
             "No mail program is set to open e-mail links on this computer, so no message was "
             "written. The invitation was copied to the clipboard instead: paste it into a message "
             "to your friend, in your web mail for instance.")},
        {"a program no longer installed", MailLinkCatcher::Desktop::StaleSetting, false,
         QStringLiteral(
             "No mail program is set to open e-mail links on this computer, so no message was "
             "written. The invitation was copied to the clipboard instead: paste it into a message "
             "to your friend, in your web mail for instance.")},
        {"only a web browser", MailLinkCatcher::Desktop::BrowserOnly, false,
         QStringLiteral(
             "Only the web browser \"Test Browser\" is set to open e-mail links on this computer, "
             "so no message was written. The invitation was copied to the clipboard instead: paste "
             "it into a message to your friend, in your web mail for instance.")},
    };
    for (const auto& c : cases) {
        MailLinkCatcher mail(c.answer);
        MessageBoxAnswers shown;
        QGuiApplication::clipboard()->setText(QStringLiteral("left over"));
        sendInvitation();
        EXPECT_FALSE(wizard.isVisible()) << c.desktop;
        EXPECT_EQ(mail.links.size(), c.handedOver ? 1 : 0) << c.desktop;
        EXPECT_EQ(shown.texts, c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.desktop;
        const QString clipboard = QGuiApplication::clipboard()->text();
        if (c.handedOver)
            EXPECT_EQ(clipboard, QStringLiteral("left over")) << c.desktop;
        else
            EXPECT_TRUE(clipboard.contains(QStringLiteral("\nftp://User:secret@10.0.0.5\n"))) << c.desktop;
    }
}

// A blank at either end of the password is lost on the friend's login line: no invitation carries one.
TEST_F(WizardFixture, APasswordWithABlankAtAnEndIsNotSent) {
    for (const char* password : {" sunflower", "sunflower ", "\tsunflower"}) {
        ePassword.setText(QString::fromLatin1(password));
        for (QPushButton* button : {wizard.BitBtn6, wizard.CopyLinkButton, wizard.CopyInvitationButton}) {
            MailLinkCatcher mail;
            MessageBoxAnswers shown;
            QGuiApplication::clipboard()->setText(QStringLiteral("left over"));
            wizard.ShowFromButton();
            QTest::mouseClick(wizard.BitBtn1, Qt::LeftButton);
            QTest::mouseClick(wizard.BitBtn3, Qt::LeftButton);
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_TRUE(mail.links.isEmpty()) << password;
            EXPECT_EQ(shown.texts, QStringList{PasswordEdges::RefusalText()}) << password;
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("left over")) << password;
            EXPECT_TRUE(wizard.isVisible()) << "the sharer corrects the password and goes on";
            wizard.hide();
        }
    }
}

} // namespace
