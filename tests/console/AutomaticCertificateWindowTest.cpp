// The window's automatic public certificate: its switch and authority in the "Encryption" window
// and the settings file, the certificate line at the foot of the main window and in "Can my
// friend reach me?", a round that starts with the router's public address and never holds up
// Start, Stop or closing, a new certificate in force at once, and the invitation as mailed.
#include "ConsoleFixture.h"
#include "EventPump.h"
#include "FakeRouter.h"
#include "ScriptedClient.h"
#include "TestCertificates.h"
#include "mail/MailLinkCatcher.h"
#include "mail/MailtoMessage.h"

#include "TlsContext.h"
#include "core/AutomaticCertificate.h"
#include "core/CertificateAutomation.h"
#include "core/CertificateStore.h"
#include "ui/EncryptionForm.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/MaskEdit.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"
#include "ui/ReachabilityForm.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <iostream>

namespace {

// Each test drives the whole main window: start() opens it, finish() ends that run, and the files
// in settingsFolder() are what one run leaves to the next. Tests that loop over cases therefore
// wipe that folder at the top of each round.
class AutomaticCertificateWindow : public ConsoleFixture {
protected:
    // The router finder is set on the PortMapper class, not on a window, so a finder set by one
    // test would still be there for the next. It is replaced only after the base fixture has
    // finished its own teardown.
    void TearDown() override {
        ConsoleFixture::TearDown();
        PortMapper::SetRouterFinder(NoRouterFinder());
    }

    // An automatic certificate kept from an earlier run, for `address`, from the public directory.
    std::string KeepAutomatic(const std::string& address) {
        const TestCertificate kept = SignedByTestAuthority({address});
        // Callers may just have removed the whole settings folder, so it is made again before the
        // store writes into it.
        QDir().mkpath(settingsFolder());
        QString error;
        // EXPECT rather than ASSERT: the ASSERT macros return without a value and do not compile
        // in a function that returns a string.
        EXPECT_TRUE(
            CertificateStore(settingsFolder()).InstallAutomatic(kept.certificatePem, kept.keyPem, &error))
            << error.toStdString();
        // Names the directory that a first run has chosen, although the test authority signed the
        // certificate, so the kept certificate matches the form's default choice.
        EXPECT_TRUE(WriteTextFile((settingsFolder() + "/Automatic.source").toStdString(),
                                  AcmeDirectory::Production().toStdString()));
        std::string why;
        // Taken from the PEM that was just installed, so a caller can compare what the program
        // shows with what was put on disk.
        return TlsCredential::FromPem(kept.certificatePem, kept.keyPem, why)->Fingerprint();
    }

    // Ready to start: a shared folder, a password, any free port and a passive range of two.
    void ReadyToShare(TFtpServerForm* main) {
        // With port zero the real number is known only once the server listens; clients get it
        // from Port().
        Windows::PortConfigForm->FTPPortBox->setText(QStringLiteral("00000"));
        Windows::PortConfigForm->PASVRangeBox->setText(QStringLiteral("002"));
        Windows::PortConfigForm->WebPortBox->setText(QStringLiteral("00000")); // no web page
        main->eHomeDir->setText(share.path());
        main->ePassword->setText(QStringLiteral("pass word"));
    }

    // Asks the listening socket, so call it only after Start: std::stoi throws when the text holds
    // no number.
    int Port(TFtpServerForm* main) { return std::stoi(main->FtpServer1->ServerSocket->GetXPort()); }

    // The report of "Can my friend reach me?", once written.
    QString CheckReport(TFtpServerForm* main) {
        // Opens the window and finds it by type among the main window's direct children. If none
        // appeared, the placeholder text makes the caller's comparison fail with a readable reason
        // instead of a null pointer.
        main->ReachabilityCheck1->trigger();
        auto* window = main->findChild<ReachabilityForm*>(QString(), Qt::FindDirectChildrenOnly);
        if (!window) return QStringLiteral("<no window>");
        // Both conditions are needed: an empty report with no check running could also mean that
        // the check has not begun. The result of the wait is ignored, so after a timeout the
        // caller gets whatever text is there.
        PumpUntil([&] { return !window->Checking() && !window->ReportMemo->toPlainText().isEmpty(); });
        return window->ReportMemo->toPlainText();
    }

    // A fresh folder for each test, deleted with the fixture.
    QTemporaryDir share;
};

// Goes through the form's defaults and its three authority choices, then saves unusual values,
// compares the text of the settings file and starts a second window on the same folder to see them
// read back.
TEST_F(AutomaticCertificateWindow, SwitchAndAuthorityAreKeptAcrossStartsBesideThePublicationNote) {
    TFtpServerForm* main = start();
    EncryptionForm& form = *main->EncryptionForm1;
    // First run: on, the public authority, and beside the switch what it publishes.
    EXPECT_TRUE(form.AutomaticBox->isChecked());
    EXPECT_EQ(form.DirectoryGroup->ItemIndex(), EncryptionForm::Production);
    EXPECT_EQ(form.DirectoryUrl(), AcmeDirectory::Production());
    EXPECT_TRUE(form.TransparencyNote->text().contains(QLatin1String("published")));
    EXPECT_TRUE(
        form.TransparencyNote->text().contains(QLatin1String("this computer's address is then public")));
    EXPECT_FALSE(form.DirectoryEdit->isEnabled());

    // Only a complete https address is accepted. Plain http, a missing scheme and an empty field
    // all give an empty URL, so no authority is asked at all.
    struct Case {
        const char* typed;
        QString url; // what the choice gives ("" : none is asked for)
    } const addresses[] = {
        {"https://ca.test:14000/dir", QStringLiteral("https://ca.test:14000/dir")},
        {"http://ca.test/dir", QString()},
        {"ca.test/dir", QString()},
        {"", QString()}, // never the public authority by default
    };
    form.DirectoryGroup->SetItemIndex(EncryptionForm::Custom);
    EXPECT_TRUE(form.DirectoryEdit->isEnabled());
    for (const Case& c : addresses) {
        SCOPED_TRACE(c.typed);
        form.DirectoryEdit->setText(QLatin1String(c.typed));
        // QLineEdit::setText does not emit editingFinished, so the test emits it as leaving the
        // field would.
        emit form.DirectoryEdit->editingFinished();
        EXPECT_EQ(form.DirectoryUrl(), c.url);
        EXPECT_EQ(form.DirectoryProblem->text().isEmpty(), !c.url.isEmpty());
    }
    form.DirectoryGroup->SetItemIndex(EncryptionForm::Staging);
    EXPECT_EQ(form.DirectoryUrl(), AcmeDirectory::kStaging);

    // Every value set from here differs from the first-run default, so the second start can show
    // them only if they were really saved and read.
    form.DirectoryGroup->SetItemIndex(EncryptionForm::Custom);
    form.DirectoryEdit->setText(QStringLiteral("https://ca.test:14000/dir"));
    form.AuthorityRootsEdit->setText(QStringLiteral("/etc/ca/root.pem"));
    form.AutomaticBox->setChecked(false);
    EXPECT_FALSE(form.DirectoryGroup->isEnabled());
    main->SaveSettings();
    finish();
    const QString text = fileText(brindleIni());
    // One unbroken string, so the order of the keys and their being neighbours are checked too: a
    // new key written between them fails this test. The Custom choice is stored as
    // AcmeDirectory=2, the cleared switch as AutomaticCertificate=0.
    EXPECT_TRUE(
        text.contains(QLatin1String("Encryption=0\nAutomaticCertificate=0\nAcmeDirectoryUrl=https://"
                                    "ca.test:14000/dir\nAcmeCaFile=/etc/ca/root.pem\nAcmeDirectory=2\n")))
        << text.toStdString();

    main = start();
    EncryptionForm& again = *main->EncryptionForm1;
    EXPECT_FALSE(again.AutomaticBox->isChecked());
    EXPECT_EQ(again.DirectoryGroup->ItemIndex(), EncryptionForm::Custom);
    EXPECT_EQ(again.DirectoryUrl(), QStringLiteral("https://ca.test:14000/dir"));
    EXPECT_EQ(again.AuthorityRootsEdit->text(), QStringLiteral("/etc/ca/root.pem"));
    EXPECT_TRUE(main->CertificateLabel->text().contains(QLatin1String("switched off")));
}

// For each source of a certificate, the same sentence must appear in the main window, the
// encryption form and the reachability report.
TEST_F(AutomaticCertificateWindow, TheCertificateLineSaysWhichIsInForceUntilWhenAndWhatFriendsSee) {
    // Both certificates are for the same address and differ in who signed them, which is what
    // decides between the two "your own" wordings.
    const TestCertificate own = SignedByTestAuthority({"127.0.0.1"});
    const TestCertificate ownSelfMade = SelfSignedForTest({"127.0.0.1"});
    // `set` runs on the started window, `starts` must open the line and `says` may stand anywhere
    // in it. Switching the automatic certificate off does not retire one already kept: "switched
    // off" still expects it in force, while "switched off, none kept" expects the self-signed one.
    struct Case {
        const char* name;
        bool keepAutomatic;
        std::function<void(TFtpServerForm*)> set;
        const char* starts;
        const char* says;
    } const cases[] = {
        {"automatic", true, [](TFtpServerForm*) {},
         "Certificate: automatic public certificate for 127.0.0.1 from ",
         "; friends' programs trust it without a warning."},
        {"none yet", false, [](TFtpServerForm*) {},
         "Certificate: self-signed (no automatic public certificate yet), valid until ",
         "friends' programs show a warning the friend must accept, comparing the fingerprint"},
        {"switched off", true, [](TFtpServerForm* m) { m->EncryptionForm1->AutomaticBox->setChecked(false); },
         "Certificate: automatic public certificate for 127.0.0.1", "without a warning"},
        {"switched off, none kept", false,
         [](TFtpServerForm* m) { m->EncryptionForm1->AutomaticBox->setChecked(false); },
         "Certificate: self-signed (the automatic certificate is switched off), valid until ", "a warning"},
        {"encryption off", false,
         [](TFtpServerForm* m) { m->EncryptionForm1->EncryptionGroup->SetItemIndex(3); },
         "Certificate: self-signed (encryption is off, so no public certificate is asked for)", "a warning"},
        {"own from an authority", true,
         [&](TFtpServerForm* m) {
             // Certificate and key go into one PEM file, which must be written before
             // editingFinished announces its path, because the line is read right after `set`
             // returns.
             WriteTextFile((settingsFolder() + "/own.pem").toStdString(), own.certificatePem + own.keyPem);
             m->EncryptionForm1->CertificateEdit->setText(settingsFolder() + "/own.pem");
             emit m->EncryptionForm1->CertificateEdit->editingFinished();
         },
         "Certificate: your own, valid until ", "no warning if an authority they trust issued it"},
        {"own, made by itself", false,
         [&](TFtpServerForm* m) {
             WriteTextFile((settingsFolder() + "/own.pem").toStdString(),
                           ownSelfMade.certificatePem + ownSelfMade.keyPem);
             m->EncryptionForm1->CertificateEdit->setText(settingsFolder() + "/own.pem");
             emit m->EncryptionForm1->CertificateEdit->editingFinished();
         },
         "Certificate: your own, made by itself (no authority vouches for it), valid until ",
         "a warning the friend must accept, comparing the fingerprint"},
        {"own unusable", false,
         [&](TFtpServerForm* m) {
             // The folder was wiped for this case and nothing writes this file, so the path leads
             // nowhere and the self-signed certificate has to step in.
             m->EncryptionForm1->CertificateEdit->setText(settingsFolder() + "/missing.pem");
             emit m->EncryptionForm1->CertificateEdit->editingFinished();
         },
         "Certificate: self-signed (your certificate cannot be used: ", "a warning"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before KeepAutomatic and start(): otherwise the settings, own.pem or the kept
        // certificate of the previous case would decide this one.
        QDir(settingsFolder()).removeRecursively();
        if (c.keepAutomatic) KeepAutomatic("127.0.0.1");
        TFtpServerForm* main = start();
        c.set(main);
        // Read without pumping events, so each change in the form has to update the line before
        // its signal returns.
        const QString line = main->CertificateLabel->text();
        EXPECT_TRUE(line.startsWith(QLatin1String(c.starts))) << line.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String(c.says))) << line.toStdString();
        EXPECT_EQ(main->EncryptionForm1->CertificateText->text(), line);
        EXPECT_EQ(main->CertificateLabel->toolTip(), main->Core().encryption().fingerprintLine());
        // Splitting at line ends demands the sentence as a whole line of the report, not as part
        // of a longer one. The second CheckReport runs only when the check fails, as streamed
        // messages are evaluated only then.
        EXPECT_TRUE(CheckReport(main).split(u'\n').contains(line)) << CheckReport(main).toStdString();
        finish();
    }
}

// A certificate authority that takes connections and never answers: a round stays under way.
class SilentAuthority : public QTcpServer {
public:
    SilentAuthority() {
        // No port is given, so the system picks a free one and directory() reads it back.
        listen(QHostAddress::LocalHost);
        // Connections are accepted but never read or answered, so the client's TLS handshake
        // cannot finish and its request stays open.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection())
                held.append(s);
        });
    }
    // The form accepts only https addresses, so the URL says https although nothing here speaks
    // TLS.
    QString directory() const { return QStringLiteral("https://127.0.0.1:%1/directory").arg(serverPort()); }
    // Nothing is ever taken out of this list, even when the other side hangs up, so its size
    // counts all connections so far.
    QList<QTcpSocket*> held;
};

// A round is held open by an authority that never answers, while Start, a client's greeting, Stop
// and closing must all go through at once. The other cases check when no round may begin.
TEST_F(AutomaticCertificateWindow,
       TheRoutersPublicAddressStartsARoundThatNeitherStartNorStopNorClosingWaitsFor) {
    // One authority serves all cases, which is why each case compares with the number of
    // connections it found at its beginning.
    SilentAuthority authority;
    // `external` is the address the fake router reports as its own, and `round` tells whether a
    // certificate round must follow from it.
    struct Case {
        const char* name;
        const char* external;
        std::function<void(TFtpServerForm*)> set;
        bool round;
    } const cases[] = {
        {"public address", "203.0.113.9", [](TFtpServerForm*) {}, true},
        {"the router's address is private", "192.168.1.1", [](TFtpServerForm*) {}, false},
        {"switched off", "203.0.113.9",
         [](TFtpServerForm* m) { m->EncryptionForm1->AutomaticBox->setChecked(false); }, false},
        {"encryption off", "203.0.113.9",
         [](TFtpServerForm* m) { m->EncryptionForm1->EncryptionGroup->SetItemIndex(3); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(settingsFolder()).removeRecursively();
        auto router = std::make_shared<FakeRouterLog>();
        // Replaces the previous case's router before the new window exists.
        PortMapper::SetRouterFinder(FakeRouter::Finder(router, QLatin1String(c.external)));
        TFtpServerForm* main = start();
        ReadyToShare(main);
        EncryptionForm& form = *main->EncryptionForm1;
        form.DirectoryGroup->SetItemIndex(EncryptionForm::Custom);
        // Points the round at the silent listener on this computer, so no real authority is
        // contacted.
        form.DirectoryEdit->setText(authority.directory());
        c.set(main);
        const qsizetype before = authority.held.size();

        QTest::mouseClick(main->Startbutton, Qt::LeftButton);
        ASSERT_TRUE(main->FtpServer1->Active()); // at once, whatever the authority does
        // Waiting for the router's line also gives the negative cases their meaning: the router
        // has done its part by then, so a missing round is a decision and not just a late start.
        ASSERT_TRUE(
            PumpUntil([&] { return main->InfoMemo->toPlainText().contains("! Router forwards port"); }));
        const AutomaticCertificate& automatic = main->Certificates().automatic();
        if (c.round) {
            // A new connection at the listener shows that the round really reached the authority,
            // beyond the program's own claim to be obtaining.
            ASSERT_TRUE(PumpUntil([&] { return authority.held.size() > before; }));
            EXPECT_TRUE(automatic.obtaining());
            EXPECT_TRUE(main->CertificateLabel->text().contains(
                QLatin1String("an automatic public certificate is being obtained now")))
                << main->CertificateLabel->text().toStdString();
            // The server answers while the authority keeps silent.
            ScriptedClient friendsClient;
            ASSERT_TRUE(friendsClient.ConnectGreeted(Port(main)));
        } else {
            EXPECT_FALSE(automatic.obtaining());
            EXPECT_EQ(authority.held.size(), before);
        }
        // Active() and obtaining() are checked straight after the click with no events pumped, so
        // Stop must end both before it returns.
        QTest::mouseClick(main->StopButton, Qt::LeftButton);
        EXPECT_FALSE(main->FtpServer1->Active());
        EXPECT_FALSE(automatic.obtaining()); // Stop ended the round
        // Once more with the round under way: closing the window ends it too.
        if (c.round) {
            // The server was stopped above, so a second Start is needed to have a round under way
            // when the window closes.
            QTest::mouseClick(main->Startbutton, Qt::LeftButton);
            ASSERT_TRUE(PumpUntil([&] { return automatic.obtaining(); }));
            main->close();
            EXPECT_FALSE(main->FtpServer1->Active());
        }
        finish();
    }
}

// Compares clients from before and after the change on one running server, which is never stopped
// or started again in between.
TEST_F(AutomaticCertificateWindow, ANewCertificateIsInForceAtOnceForFtpAndTheLines) {
    TFtpServerForm* main = start();
    ReadyToShare(main);
    QTest::mouseClick(main->Startbutton, Qt::LeftButton);
    ASSERT_TRUE(main->FtpServer1->Active());
    ScriptedClient before;
    ASSERT_TRUE(before.ConnectGreeted(Port(main)));
    // Under Automatic the self-signed certificate offers no TLS.
    EXPECT_EQ(before.Cmd("AUTH TLS").substr(0, 4), "534 ");
    ASSERT_TRUE(before.Login("friend", "pass word"));
    // FEAT must agree with the refusal above: a command that would be answered 534 is not
    // advertised.
    EXPECT_FALSE(before.Command(QStringLiteral("FEAT")).contains(QLatin1String("AUTH TLS")));

    // This only puts files on disk. The running program takes up the new certificate through the
    // signal on the next line.
    const std::string fingerprint = KeepAutomatic("127.0.0.1");
    emit main->Certificates().automatic().certificateChanged(); // as a round that succeeded does

    ScriptedClient after;
    ASSERT_TRUE(after.ConnectGreeted(Port(main)));
    ASSERT_TRUE(after.Login("friend", "pass word"));
    const QString features = after.Command(QStringLiteral("FEAT"));
    EXPECT_TRUE(features.contains(QLatin1String("AUTH TLS"))) << features.toStdString();
    // A connection of its own, because after 234 the server expects a TLS handshake and plain
    // commands can no longer follow.
    ScriptedClient encrypting;
    ASSERT_TRUE(encrypting.ConnectGreeted(Port(main)));
    EXPECT_EQ(encrypting.Cmd("AUTH TLS").substr(0, 4), "234 ");
    EXPECT_EQ(main->EncryptionLabel->toolTip().toStdString(), "SHA-256 fingerprint: " + fingerprint);
    EXPECT_TRUE(main->EncryptionLabel->text().contains(QLatin1String("with the automatic certificate")))
        << main->EncryptionLabel->text().toStdString();
    EXPECT_TRUE(main->CertificateLabel->text().startsWith(QLatin1String("Certificate: automatic public")))
        << main->CertificateLabel->text().toStdString();
    // The log pane is the one place that is given time here; the labels and tooltips above must
    // already be right without pumping.
    EXPECT_TRUE(PumpUntil([&] {
        return main->InfoMemo->toPlainText().contains(
            QString::fromStdString("! Certificate SHA-256 fingerprint: " + fingerprint));
    }));
}

// The advice on accepting a certificate depends on which certificate is in force, not on the
// encryption mode: mode 1 appears once with an automatic certificate and no advice, and once
// self-signed with it.
TEST_F(AutomaticCertificateWindow,
       TheMailedInvitationGivesTheAutomaticCertificatesFingerprintAndNoWarningAdvice) {
    struct Case {
        const char* name;
        bool keepAutomatic;
        int mode;
        bool advice; // the friend is told how to accept a certificate nobody vouches for
    } const cases[] = {
        {"automatic", true, 0, false},
        {"automatic, always offered", true, 1, false},
        {"self-signed, always offered", false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(settingsFolder()).removeRecursively();
        // Issued for the same address that is typed in by hand below, so the certificate fits the
        // address friends are invited to.
        const std::string automatic = c.keepAutomatic ? KeepAutomatic("203.0.113.7") : std::string();
        TFtpServerForm* main = start();
        Windows::IPConfigForm->IPRadioGroup->SetItemIndex(1);
        Windows::IPConfigForm->Manual_IPBox->setText(QStringLiteral("203.0.113.7"));
        main->ePassword->setText(QStringLiteral("pass word"));
        main->EncryptionForm1->EncryptionGroup->SetItemIndex(c.mode);
        TMailWizSenderForm* wizard = Windows::MailWizSenderForm;
        wizard->RecipientEdit->setText(QStringLiteral("friend"));
        QTest::mouseClick(main->MailButton, Qt::LeftButton);

        // The catcher has to exist before the wizard's last steps, since it collects the mail link
        // they open.
        MailLinkCatcher mail;
        QTest::mouseClick(wizard->BitBtn1, Qt::LeftButton);
        QTest::mouseClick(wizard->BitBtn3, Qt::LeftButton);
        QTest::mouseClick(wizard->BitBtn6, Qt::LeftButton);
        // ASSERT, because first() on an empty list below is not allowed.
        ASSERT_EQ(mail.links.size(), 1);
        const QString body = MailtoMessage::Read(mail.links.first()).body;
        // A self-signed certificate's fingerprint is not known beforehand, so the mail is compared
        // with what the program has in force; for a kept one, that is first checked against the
        // installed certificate.
        const QString inForce =
            QString::fromStdString(main->Core().encryption().inForce().credential->Fingerprint());
        if (c.keepAutomatic) {
            EXPECT_EQ(inForce.toStdString(), automatic);
        }
        EXPECT_TRUE(body.contains(
            QStringLiteral("SHA-256 fingerprint; check that your FTP program shows the same: ") + inForce))
            << body.toStdString();
        // Both pieces of advice, the general one and the setting to change, must appear together
        // or not at all.
        EXPECT_EQ(body.contains(QLatin1String("asks whether to trust it")), c.advice) << body.toStdString();
        EXPECT_EQ(body.contains(QLatin1String("ssl:verify-certificate")), c.advice) << body.toStdString();
        finish();
    }
}

} // namespace

// Run by the namespace test (tests/e2e/acme_certificate.py) inside the LAN of a simulated network
// with a router and a certificate authority; skipped elsewhere. The window obtains the
// certificate through the router, puts it in force, and mails the invitation, whose text goes to
// BRINDLE_TEST_INVITATION for the friend on the other side; the server runs until
// BRINDLE_TEST_FRIEND_DONE exists.
TEST_F(AutomaticCertificateWindow, ThroughARealRouterFromARealAuthorityForTheMailedInvitation) {
    // All three must be set, otherwise the test is skipped before it touches the router finder or
    // opens a window.
    const QString directory = qEnvironmentVariable("BRINDLE_TEST_ACME_DIRECTORY");
    const QString invitationFile = qEnvironmentVariable("BRINDLE_TEST_INVITATION");
    const QString doneFile = qEnvironmentVariable("BRINDLE_TEST_FRIEND_DONE");
    if (directory.isEmpty() || invitationFile.isEmpty() || doneFile.isEmpty())
        GTEST_SKIP() << "only inside the namespace test's network";
    PortMapper::SetRouterFinder({}); // the router of that network
    TFtpServerForm* main = start();
    Windows::PortConfigForm->FTPPortBox->setText(QStringLiteral("02121"));
    Windows::PortConfigForm->PASVRangeBox->setText(QStringLiteral("003"));
    Windows::PortConfigForm->WebPortBox->setText(QStringLiteral("00000"));
    main->eHomeDir->setText(qEnvironmentVariable("BRINDLE_TEST_FOLDER"));
    main->ePassword->setText(QStringLiteral("pass word"));
    EncryptionForm& form = *main->EncryptionForm1;
    form.DirectoryGroup->SetItemIndex(EncryptionForm::Custom);
    form.DirectoryEdit->setText(directory);
    // The roots with which this authority's own https address can be verified.
    form.AuthorityRootsEdit->setText(qEnvironmentVariable("BRINDLE_TEST_ACME_CA_FILE"));

    QTest::mouseClick(main->Startbutton, Qt::LeftButton);
    ASSERT_TRUE(main->FtpServer1->Active());
    const QString automatic = QStringLiteral("Certificate: automatic public certificate for ");
    // A real round goes through the router and the authority, so it gets an explicit limit; on
    // failure the certificate line and the whole log are printed to show how far it came.
    ASSERT_TRUE(PumpUntil([&] { return main->CertificateLabel->text().startsWith(automatic); }, 150000))
        << main->CertificateLabel->text().toStdString() << "\n"
        << main->InfoMemo->toPlainText().toStdString();
    EXPECT_TRUE(main->EncryptionLabel->text().contains(QLatin1String("with the automatic certificate")));
    EXPECT_TRUE(CheckReport(main).split(u'\n').contains(main->CertificateLabel->text()));

    TMailWizSenderForm* wizard = Windows::MailWizSenderForm;
    wizard->RecipientEdit->setText(QStringLiteral("friend"));
    QTest::mouseClick(main->MailButton, Qt::LeftButton);
    MailLinkCatcher mail;
    QTest::mouseClick(wizard->BitBtn1, Qt::LeftButton);
    QTest::mouseClick(wizard->BitBtn3, Qt::LeftButton);
    QTest::mouseClick(wizard->BitBtn6, Qt::LeftButton);
    ASSERT_EQ(mail.links.size(), 1);
    QFile invitation(invitationFile);
    ASSERT_TRUE(invitation.open(QIODevice::WriteOnly | QIODevice::Truncate));
    invitation.write(MailtoMessage::Read(mail.links.first()).body.toUtf8());
    // Closing flushes the text to disk, so the friend can read the complete invitation while this
    // test goes on waiting.
    invitation.close();

    // Serving until the friend is done (bounded: the namespace test gives up long before).
    EXPECT_TRUE(PumpUntil([&] { return QFile::exists(doneFile); }, 240000));
    QTest::mouseClick(main->StopButton, Qt::LeftButton);
    // The pane shows the log in order: once the stop is there, every login before it is too.
    EXPECT_TRUE(
        PumpUntil([&] { return main->InfoMemo->toPlainText().contains(QLatin1String("! Server stopped")); }));
    // Puts the log on standard output, where the script that runs this test can read it.
    std::cout << main->InfoMemo->toPlainText().toStdString() << std::endl;
}
