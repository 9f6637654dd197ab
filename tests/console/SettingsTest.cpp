// The settings file: what a first run gets, what a saved file gives back, the value forms, and
// where the windows' places go.
#include "ConsoleFixture.h"

#include "ui/AboutBox.h"
#include "ui/AccessRightsForm.h"
#include "ui/ClickLabel.h"
#include "ui/EncryptionForm.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/MaskEdit.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QScreen>

namespace {

using SettingsTest = ConsoleFixture;

// Every setting as its control shows it, in file order.
struct Snapshot {
    // take() and the expected value of the first-run test fill these members by position. Their
    // order must match both lists, because two swapped members of the same type would still
    // compile and compare the wrong controls.
    QString homeDir, password, from, to, address;
    int ipSelect;
    QString ipAddress;
    int ftpSelect;
    QString ftpPort, ftpMax, pasvRange;
    bool portMapping;
    bool trayIcon, createDir, deleteDir, upload, deleteFiles, rename;

    // Reads the controls of the current run through the global window pointers, so the tests call
    // it between start() and finish().
    static Snapshot take() {
        const TFtpServerForm* m = Windows::FtpServerForm;
        const auto* mail = Windows::MailWizSenderForm;
        const auto* ip = Windows::IPConfigForm;
        const auto* port = Windows::PortConfigForm;
        const auto* rights = Windows::AccessRightsForm;
        return {m->eHomeDir->text(),
                m->ePassword->text(),
                mail->SenderEdit->text(),
                mail->RecipientEdit->text(),
                mail->AddressEdit->text(),
                ip->IPRadioGroup->ItemIndex(),
                ip->Manual_IPBox->text(),
                port->FTPRadioGroup->ItemIndex(),
                port->FTPPortBox->text(),
                port->MaxClientsBox->text(),
                port->PASVRangeBox->text(),
                port->PortMappingBox->isChecked(),
                m->miTrayIcon->isChecked(),
                rights->CreateDirectoryCheckBox->isChecked(),
                rights->DeleteDirectoryCheckBox->isChecked(),
                rights->UploadfilesCheckBox->isChecked(),
                rights->DeleteFilesCheckBox->isChecked(),
                rights->RenameCheckBox->isChecked()};
    }
    // The defaulted comparison covers a new member by itself. take() and PrintTo have to be
    // extended by hand.
    bool operator==(const Snapshot&) const = default;
};

// GoogleTest finds this overload through the namespace of Snapshot and uses it when a comparison
// fails. The seven booleans at the end run together as digits, so the defaults print as
// ||Sender|User||0|Manual_IPBox|0|62151|02|010|1000000.
void PrintTo(const Snapshot& s, std::ostream* os) {
    *os << s.homeDir.toStdString() << '|' << s.password.toStdString() << '|' << s.from.toStdString() << '|'
        << s.to.toStdString() << '|' << s.address.toStdString() << '|' << s.ipSelect << '|'
        << s.ipAddress.toStdString() << '|' << s.ftpSelect << '|' << s.ftpPort.toStdString() << '|'
        << s.ftpMax.toStdString() << '|' << s.pasvRange.toStdString() << '|' << s.portMapping << s.trayIcon
        << s.createDir << s.deleteDir << s.upload << s.deleteFiles << s.rename;
}

TEST_F(SettingsTest, FirstRunWithoutAFileGivesTheDefaults) {
    TFtpServerForm* main = start();
    // 62151 is a port set by hand: the port mode says "Manually Configure FTP Port".
    const Snapshot expected{"",   "",    "Sender", "User", "",    0,     "Manual_IPBox", 1,     "62151",
                            "02", "010", true,     false,  false, false, false,          false, false};
    EXPECT_EQ(Snapshot::take(), expected);
    EXPECT_TRUE(main->SettingsLoaded);
    EXPECT_FALSE(main->InTrayMode);
    EXPECT_FALSE(Windows::AccessRightsForm->isVisible());
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(QFile::exists(brindleIni())); // loading writes nothing
}

TEST_F(SettingsTest, SavedFileReadsBackEveryControlAndKeepsThePasswordSecret) {
    start();
    const QString password = QStringLiteral(" Pä55 w=rd; ");
    {
        TFtpServerForm* m = Windows::FtpServerForm;
        m->eHomeDir->setText(" /home/ann/My Share ");
        m->ePassword->setText(password);
        Windows::MailWizSenderForm->SenderEdit->setText("Ann");
        Windows::MailWizSenderForm->RecipientEdit->setText("bob");
        Windows::MailWizSenderForm->AddressEdit->setText("bob@example.org");
        Windows::IPConfigForm->IPRadioGroup->SetItemIndex(1);
        Windows::IPConfigForm->Manual_IPBox->setText("203.0.113.7");
        Windows::PortConfigForm->FTPRadioGroup->SetItemIndex(1);
        Windows::PortConfigForm->FTPPortBox->setText("02121");
        Windows::PortConfigForm->MaxClientsBox->setText("07");
        Windows::PortConfigForm->PASVRangeBox->setText("025");
        Windows::PortConfigForm->PortMappingBox->setChecked(false);
        Windows::FtpServerForm->EncryptionForm1->EncryptionGroup->SetItemIndex(2); // Required
        Windows::AccessRightsForm->DeleteDirectoryCheckBox->setChecked(true);
        Windows::AccessRightsForm->DeleteFilesCheckBox->setChecked(true);
        Windows::AccessRightsForm->close();
    }
    const Snapshot saved = Snapshot::take();
    Windows::FtpServerForm->SaveSettings();
    finish();

    const QString text = fileText(brindleIni());
    EXPECT_FALSE(text.contains(password));
    EXPECT_FALSE(text.contains(password.trimmed()));
    EXPECT_TRUE(text.contains("Password=sb1:"));
    EXPECT_TRUE(text.startsWith("[config]\nHomeDir=\" /home/ann/My Share \"\nPassword="))
        << text.toStdString();
    EXPECT_TRUE(text.contains(
        "From=Ann\nTo=bob\nAddress=bob@example.org\nIP_Select=1\nIP_Address=203.0.113.7\n"
        "FTP_Select=1\nFTPPort=02121\nFTPMax=07\nPASVRange=025\nWebPort=62162\nPortMapping=0\nTrayIcon=0\n"
        "TlsCertificate=\nTlsKey=\nEncryption=2\n"
        "AutomaticCertificate=1\nAcmeDirectoryUrl=\nAcmeCaFile=\nAcmeDirectory=0\n"
        "[access]\nCreateDir=0\nDeleteDir=1\nUpload=0\nDeleteFiles=1\nRename=0\n"))
        << text.toStdString();
    EXPECT_EQ(QFile::permissions(brindleIni()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    start();
    EXPECT_EQ(Snapshot::take(), saved);
}

TEST_F(SettingsTest, PasswordWithAMissingKeyLoadsEmpty) {
    start();
    Windows::FtpServerForm->ePassword->setText("secret");
    Windows::FtpServerForm->SaveSettings();
    finish();
    // Removing a file that does not exist fails, so this also proves that saving a password
    // created the key file. The stored password cannot be turned back without it.
    ASSERT_TRUE(QFile::remove(settingsFolder() + "/Brindle.key"));
    start();
    EXPECT_EQ(Windows::FtpServerForm->ePassword->text(), "");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsTest, ValueFormsOnLoading) {
    struct Case {
        const char* fileLines; // lines of section [config]
        int ipSelect;
        int ftpSelect;
        const char* ftpPort;
        const char* ftpMax;
    };
    const Case cases[] = {
        {"IP_Select=0x1\nFTP_Select=0X1\n", 1, 1, "62151", "02"}, // hexadecimal
        // letters and nothing: the default (62151 is a port set by hand)
        {"IP_Select=one\nFTP_Select=\n", 0, 1, "62151", "02"},
        {"ip_select=7\nFTP_SELECT=1\n", 1, 1, "62151", "02"},   // above the last item: the last
        {"IP_Select=-1\n", -1, 1, "62151", "02"},               // below 0: no item
        {"FTPPort=00080\nFTPMax=10\n", 0, 1, "00080", "10"},    // digit boxes
        {"FTPPort=8O8O\nFTPMax=123\n", 0, 1, "62151", "02"},    // not the box's pattern: kept
        {"FTP_Select=1\nFTPPort=70000\n", 0, 1, "70000", "02"}, // range checked only on leaving the box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileLines);
        writeSettingsFile(QStringLiteral("[config]\n") + QString::fromLatin1(c.fileLines));
        start();
        EXPECT_EQ(Windows::IPConfigForm->IPRadioGroup->ItemIndex(), c.ipSelect);
        EXPECT_EQ(Windows::PortConfigForm->FTPRadioGroup->ItemIndex(), c.ftpSelect);
        EXPECT_EQ(Windows::PortConfigForm->FTPPortBox->text(), c.ftpPort);
        EXPECT_EQ(Windows::PortConfigForm->MaxClientsBox->text(), c.ftpMax);
        finish();
    }
}

// A number other than 0 ticks the box, be it 0x1, 2 or -1. The word yes is no number, so
// DeleteFiles falls back to its default, which is off.
TEST_F(SettingsTest, BooleansFromNumbersOfAnyForm) {
    writeSettingsFile("[access]\nCreateDir=0\nDeleteDir=0x1\nUpload=2\nDeleteFiles=yes\nRename=-1\n");
    start();
    EXPECT_FALSE(Windows::AccessRightsForm->CreateDirectoryCheckBox->isChecked());
    EXPECT_TRUE(Windows::AccessRightsForm->DeleteDirectoryCheckBox->isChecked());
    EXPECT_TRUE(Windows::AccessRightsForm->UploadfilesCheckBox->isChecked());
    EXPECT_FALSE(Windows::AccessRightsForm->DeleteFilesCheckBox->isChecked());
    EXPECT_TRUE(Windows::AccessRightsForm->RenameCheckBox->isChecked());
}

// Counts the times a window is shown.
class ShowCounter : public QObject {
public:
    int shows = 0;

protected:
    // Returning false passes the event on, so the watched window behaves as it would without the
    // counter.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        return false;
    }
};

TEST_F(SettingsTest, CreateDirLeavesTheAccessWindowClosedAfterLoading) {
    writeSettingsFile("[access]\nCreateDir=1\n");
    // create() and show() are called separately here, because the filter has to be installed after
    // the windows exist and before the settings are loaded.
    create();
    ShowCounter counter;
    // Qt removes the filter when the counter is destroyed at the end of the test, so the window
    // may outlive it.
    Windows::AccessRightsForm->installEventFilter(&counter);
    show();
    EXPECT_EQ(counter.shows, 1); // the box's reaction showed it during loading
    EXPECT_TRUE(Windows::AccessRightsForm->CreateDirectoryCheckBox->isChecked());
    EXPECT_FALSE(Windows::AccessRightsForm->isVisible());
}

TEST_F(SettingsTest, TrayIconOnStartsInTrayMode) {
    writeSettingsFile("[config]\nTrayIcon=1\n");
    TFtpServerForm* main = start();
    // Tray mode and a visible main window hold together after the start: loading the setting does
    // not hide the window.
    EXPECT_TRUE(main->miTrayIcon->isChecked());
    EXPECT_TRUE(main->InTrayMode);
    EXPECT_TRUE(main->isVisible());
}

TEST_F(SettingsTest, ManualAddressIsShownAfterLoading) {
    writeSettingsFile("[config]\nIP_Select=1\nIP_Address=203.0.113.7\n");
    TFtpServerForm* main = start();
    // The label takes the manual address because IP_Select is 1, without the address window having
    // been opened.
    EXPECT_EQ(main->IPLabel->text(), "203.0.113.7");
}

TEST_F(SettingsTest, UnknownSectionsAndKeysSurviveASave) {
    writeSettingsFile("[config]\nHomeDir=/a\nComment=kept\n[mine]\nx=1\n");
    start();
    Windows::FtpServerForm->SaveSettings();
    const QString text = fileText(brindleIni());
    // Both lines must still be neighbours, so a key that the save adds may not be put between
    // them.
    EXPECT_TRUE(text.contains("HomeDir=/a\nComment=kept\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("[mine]\nx=1\n"));
}

TEST_F(SettingsTest, WindowPlacesAreRestoredInTheNormalState) {
    // Both sections carry a State other than 0, and neither may take effect: the places are
    // applied, but the main window is not maximized and the port window not minimized.
    writeSettingsFile("[Window - Main]\nLeft=100\nTop=120\nWidth=500\nHeight=450\nState=2\n"
                      "[Window - Port]\nLeft=30\nTop=40\nWidth=409\nHeight=456\nState=1\n");
    TFtpServerForm* main = start();
    EXPECT_EQ(main->geometry(), QRect(100, 120, 500, 450));
    EXPECT_FALSE(main->isMaximized());
    Windows::PortConfigForm->show();
    EXPECT_EQ(Windows::PortConfigForm->geometry().topLeft(), QPoint(30, 40));
    EXPECT_FALSE(Windows::PortConfigForm->isMinimized());
}

TEST_F(SettingsTest, SavedPlacesOutOfViewAreMovedFullyOntoTheScreen) {
    // Places saved on a larger screen, on one that is gone, or at another scale.
    writeSettingsFile("[Window - Main]\nLeft=-3000\nTop=5000\nWidth=421\nHeight=402\n"
                      "[Window - Port]\nLeft=1200\nTop=971\nWidth=409\nHeight=456\n"
                      "[Window - Access]\nLeft=10\nTop=10\nWidth=9000\nHeight=9000\n");
    TFtpServerForm* main = start();
    const QRect screen = main->screen()->availableGeometry();
    // The windows are shown before they are measured, because the frame around a window is known
    // only once it is on the screen.
    Windows::PortConfigForm->show();
    Windows::AccessRightsForm->show();
    for (QWidget* window : {static_cast<QWidget*>(main), static_cast<QWidget*>(Windows::PortConfigForm),
                            static_cast<QWidget*>(Windows::AccessRightsForm)}) {
        // The frame is tested and not just the inner area, so a title bar beyond the edge counts
        // as out of view.
        EXPECT_TRUE(screen.contains(window->frameGeometry()))
            << window->objectName().toStdString() << " at " << window->frameGeometry().x() << ","
            << window->frameGeometry().y() << " " << window->frameGeometry().width() << "x"
            << window->frameGeometry().height();
    }
    // A window that fits keeps its size; it only moves.
    EXPECT_EQ(main->size(), QSize(421, 402));
    EXPECT_EQ(Windows::PortConfigForm->size(), QSize(409, 456));
    Windows::PortConfigForm->close();
    Windows::AccessRightsForm->close();
}

TEST_F(SettingsTest, WindowPlacesAreSavedWhenTheProgramEnds) {
    TFtpServerForm* main = start();
    main->setGeometry(70, 80, 430, 410);
    Windows::AboutBox->show(); // shown without waiting, so the test can move it
    Windows::AboutBox->move(300, 310);
    // move() places the frame while geometry() gives the area inside it, so the real place is read
    // back here instead of expecting 300 and 310 in the file.
    const QRect about = Windows::AboutBox->geometry();
    Windows::AboutBox->close();
    finish();

    const QString brindle = fileText(brindleIni());
    EXPECT_TRUE(brindle.contains("[Window - Main]\nLeft=70\nTop=80\nWidth=430\nHeight=410\nState=0\n"))
        << brindle.toStdString();
    // Windows not shown during the run keep what an earlier run saved: nothing here.
    EXPECT_FALSE(brindle.contains("[Window - Port]"));
    // The About window's place goes to Corvale.ini, never to Brindle.ini.
    EXPECT_FALSE(brindle.contains("About"));
    // The whole file is compared, so a second section or a stray key in it would fail the test.
    EXPECT_EQ(fileText(corvaleIni()),
              QStringLiteral("[Window - About]\nLeft=%1\nTop=%2\nWidth=%3\nHeight=%4\nState=0\n")
                  .arg(about.x())
                  .arg(about.y())
                  .arg(about.width())
                  .arg(about.height()));

    start();
    EXPECT_EQ(Windows::FtpServerForm->geometry(), QRect(70, 80, 430, 410));
    Windows::AboutBox->show();
    EXPECT_EQ(Windows::AboutBox->geometry().topLeft(), about.topLeft());
    Windows::AboutBox->close();
}

} // namespace
