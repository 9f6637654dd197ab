// The main window's server side driven as a user would: a folder and a password typed, "Start
// Server" clicked, real clients (Python's ftplib, curl) connecting, the log, the user count,
// "&List clients", the lights and colours, the confirmations, and stopping with clients connected.
#include "ConsoleFixture.h"
#include "EventPump.h"
#include "PassivePorts.h"
#include "ScriptedClient.h"
#include "core/UnstampedLine.h"

#include "core/LogLines.h"
#include "core/PasswordEdges.h"
#include "mail/MailLinkCatcher.h"
#include "mail/MailtoMessage.h"
#include "ui/AccessRightsForm.h"
#include "ui/ClickLabel.h"
#include "ui/FolderDialog.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/MaskEdit.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>

namespace {

QColor TextColour(QWidget* label) {
    return label->palette().color(QPalette::WindowText);
}

class ServerWindowTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        ASSERT_TRUE(share.isValid());
        QDir(share.path()).mkpath(QStringLiteral("sub"));
        QFile file(share.path() + QStringLiteral("/hello.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello from the shared folder\n");
        file.close();
        FolderDialog::setAnswerer([this](const QString&) { return folderAnswer; });
        main = start();
        // Any free port for the listener and for passive connections; up to ten connections.
        Windows::PortConfigForm->FTPPortBox->setText(QStringLiteral("00000"));
        Windows::PortConfigForm->PASVRangeBox->setText(QStringLiteral("000"));
        Windows::PortConfigForm->MaxClientsBox->setText(QStringLiteral("09"));
    }

    void TearDown() override {
        FolderDialog::setAnswerer({});
        ConsoleFixture::TearDown();
    }

    // Types the folder and the password and clicks "Start Server"; the port listened on.
    quint16 TypeAndStart(const QString& password = QStringLiteral("Friend Pass")) {
        main->eHomeDir->clear();
        QTest::keyClicks(main->eHomeDir, share.path());
        main->ePassword->clear();
        QTest::keyClicks(main->ePassword, password);
        QTest::mouseClick(main->Startbutton, Qt::LeftButton);
        EXPECT_TRUE(main->FtpServer1->Active());
        return main->FtpServer1->Active()
                   ? static_cast<quint16>(std::stoi(main->FtpServer1->ServerSocket->GetXPort()))
                   : 0;
    }

    QStringList PaneLines() {
        return main->InfoMemo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool PaneHas(const QString& ending) {
        return PumpUntil([&] {
            for (const QString& line : PaneLines())
                if (line.endsWith(ending)) return true;
            return false;
        });
    }

    // Runs a program to its end while the event loop serves the window's server.
    QProcess::ExitStatus Run(const QString& program, const QStringList& arguments, QByteArray* output,
                             int* exitCode) {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(PumpUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        *output = process.readAllStandardOutput();
        *exitCode = process.exitCode();
        if (*exitCode != 0)
            ADD_FAILURE() << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        return process.exitStatus();
    }

    QTemporaryDir share;
    QString folderAnswer;
    TFtpServerForm* main = nullptr;
};

TEST_F(ServerWindowTest, StartingShowsTheGreenLightAndStoppingTheRedOne) {
    EXPECT_EQ(main->StatusLabel->text(), "Server is Stopped @   ");
    TypeAndStart();
    EXPECT_TRUE(main->GreenImage->isVisible());
    EXPECT_FALSE(main->RedImage->isVisible());
    EXPECT_EQ(main->StatusLabel->text(), "Server is Running @ ");
    // The status line names the port friends must use: "Server is Running @ 10.0.0.5:40123 ...".
    EXPECT_TRUE(main->PortLabel->isVisible());
    EXPECT_EQ(main->PortLabel->text(), QStringLiteral(":%1").arg(main->ListeningPort()));
    for (QWidget* label :
         {static_cast<QWidget*>(main->StatusLabel), static_cast<QWidget*>(main->IPLabel),
          static_cast<QWidget*>(main->PortLabel), static_cast<QWidget*>(main->ClientCountLabel)})
        EXPECT_EQ(TextColour(label), QColor(0, 128, 0)) << label->objectName().toStdString();
    EXPECT_TRUE(Windows::AccessRightsForm->isVisible()) << "the friend's rights are shown at the start";
    EXPECT_EQ(QString::fromStdString(main->FtpServer1->PasvIpAddr), main->IPLabel->text().remove(' '));
    ASSERT_TRUE(PaneHas("! Server started"));
    EXPECT_EQ(PaneLines().first(), LogLines::NoticeLine());

    QTest::mouseClick(main->StopButton, Qt::LeftButton);
    EXPECT_FALSE(main->FtpServer1->Active());
    EXPECT_TRUE(main->RedImage->isVisible());
    EXPECT_FALSE(main->GreenImage->isVisible());
    EXPECT_EQ(main->StatusLabel->text(), "Server is Stopped @ ");
    EXPECT_FALSE(main->PortLabel->isVisible());
    for (QWidget* label : {static_cast<QWidget*>(main->StatusLabel), static_cast<QWidget*>(main->IPLabel),
                           static_cast<QWidget*>(main->ClientCountLabel)})
        EXPECT_EQ(TextColour(label), QColor(255, 0, 0)) << label->objectName().toStdString();
    EXPECT_TRUE(PaneHas("! Server stopped"));

    main->MnuStartServer->trigger();
    EXPECT_TRUE(main->FtpServer1->Active());
    main->MnuStopServer->trigger();
    EXPECT_FALSE(main->FtpServer1->Active());
}

TEST_F(ServerWindowTest, FtplibAndCurlAreLoggedInOrderAndCounted) {
    const quint16 port = TypeAndStart();
    QByteArray output;
    int exitCode = -1;
    const QString script = QStringLiteral("import ftplib, sys\n"
                                          "f = ftplib.FTP()\n"
                                          "f.connect('127.0.0.1', int(sys.argv[1]), timeout=20)\n"
                                          "f.login('ann', 'Friend Pass')\n"
                                          "print(f.pwd())\n"
                                          "print(sorted(f.nlst()))\n"
                                          "f.quit()\n");
    Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, QString::number(port)}, &output,
        &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(output.contains("hello.txt")) << output.toStdString();
    ASSERT_TRUE(PaneHas("ann@127.0.0.1 disconnected"));

    QStringList lines;
    for (const QString& line : PaneLines())
        lines << Unstamped(line);
    const qsizetype first = lines.indexOf("! @127.0.0.1 connected");
    ASSERT_GE(first, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(first, 6),
              (QStringList{"! @127.0.0.1 connected", "< @127.0.0.1 USER ann",
                           "> ann@127.0.0.1 331 Password required for ann.",
                           QStringLiteral("< ann@127.0.0.1 PASS ") + LogLines::kPasswordMask,
                           "! ann@127.0.0.1 User 'ann' is authenticated",
                           "> ann@127.0.0.1 230 User ann logged in."}));
    EXPECT_FALSE(main->InfoMemo->toPlainText().contains("Friend Pass"));
    EXPECT_EQ(main->ClientCountLabel->text(), "with 0 users");

    Run(QStringLiteral("curl"),
        {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--max-time"),
         QStringLiteral("30"), QStringLiteral("--disable-epsv"), QStringLiteral("--ftp-skip-pasv-ip"),
         QStringLiteral("--user"), QStringLiteral("bob:Friend Pass"),
         QStringLiteral("ftp://127.0.0.1:%1/hello.txt").arg(port)},
        &output, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(output, "hello from the shared folder\n");
    EXPECT_TRUE(PaneHas("bob@127.0.0.1 226 File sent ok"));
}

TEST_F(ServerWindowTest, ListClientsAndStopWithTwoClientsConnected) {
    main->MnuListClients->trigger();
    ASSERT_TRUE(PaneHas("No client"));
    const quint16 port = TypeAndStart();
    ScriptedClient first, second;
    ASSERT_TRUE(first.ConnectGreeted(port));
    EXPECT_EQ(first.LoginReply("ann", "Friend Pass").left(4), "230 ");
    ASSERT_TRUE(second.ConnectGreeted(port));
    EXPECT_EQ(second.LoginReply("bob", "Friend Pass").left(4), "230 ");
    EXPECT_EQ(main->ClientCountLabel->text(), "with 1 user") << "one address, next to each other";

    main->MnuListClients->trigger();
    ASSERT_TRUE(PaneHas(QStringLiteral("Client 2: bob@127.0.0.1/%1").arg(second.LocalPort())));
    EXPECT_TRUE(PaneHas(QStringLiteral("Client 1: ann@127.0.0.1/%1").arg(first.LocalPort())));

    main->Cleardisplay1->trigger();
    EXPECT_TRUE(main->InfoMemo->toPlainText().isEmpty());
    QTest::mouseClick(main->StopButton, Qt::LeftButton);
    ASSERT_TRUE(PaneHas("bob@127.0.0.1 disconnected"));
    QStringList lines;
    for (const QString& line : PaneLines())
        lines << Unstamped(line);
    EXPECT_EQ(lines, (QStringList{"! Server stopped", "! ann@127.0.0.1 disconnected",
                                  "! bob@127.0.0.1 disconnected"}));
    EXPECT_EQ(main->ClientCountLabel->text(), "with 0 users");
    EXPECT_TRUE(first.WaitClosed());
    EXPECT_TRUE(second.WaitClosed());
}

TEST_F(ServerWindowTest, RightsTickedInTheDialogApplyToTheNextCommand) {
    const quint16 port = TypeAndStart();
    Windows::AccessRightsForm->CreateDirectoryCheckBox->setChecked(false);
    ScriptedClient client;
    ASSERT_TRUE(client.ConnectGreeted(port));
    ASSERT_EQ(client.LoginReply("ann", "Friend Pass").left(4), "230 ");
    EXPECT_TRUE(client.Command("MKD made").startsWith("550 "));
    Windows::AccessRightsForm->CreateDirectoryCheckBox->setChecked(true);
    EXPECT_TRUE(client.Command("MKD made").startsWith("257 "));
    EXPECT_TRUE(QDir(share.path() + "/made").exists());
    // The password box too is read at each login.
    main->ePassword->setText(QStringLiteral("changed"));
    ScriptedClient late;
    ASSERT_TRUE(late.ConnectGreeted(port));
    EXPECT_EQ(late.LoginReply("bob", "Friend Pass"), "530 Login incorrect.");
}

TEST_F(ServerWindowTest, ShareDirectoryAsksFirstThenStopsAndTakesTheChosenFolder) {
    TypeAndStart();
    const QString before = main->eHomeDir->text();

    boxAnswer = MessageBoxes::Answer::Cancel;
    QTest::mouseClick(main->ShareButton, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.back().kind, MessageBoxes::Kind::Confirmation);
    EXPECT_EQ(boxes.back().text, "This will stop the server and disconnect any users");
    EXPECT_TRUE(main->FtpServer1->Active()) << "cancelled: nothing changes";
    EXPECT_EQ(main->eHomeDir->text(), before);

    boxAnswer = MessageBoxes::Answer::Ok;
    folderAnswer.clear(); // the folder dialog is cancelled
    main->Sharedirectory1->trigger();
    EXPECT_FALSE(main->FtpServer1->Active());
    EXPECT_EQ(main->eHomeDir->text(), before);

    QTemporaryDir other;
    folderAnswer = other.path();
    QTest::mouseClick(main->ShareButton, Qt::LeftButton);
    EXPECT_EQ(main->eHomeDir->text(), QDir::toNativeSeparators(other.path()));
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(other.path()).canonicalPath());
    EXPECT_FALSE(main->FtpServer1->Active()) << "the user starts the server again";

    folderAnswer = other.path() + QStringLiteral("/gone");
    main->Sharedirectory1->trigger();
    EXPECT_EQ(main->eHomeDir->text(), QDir::toNativeSeparators(folderAnswer)) << "kept even when it fails";
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Please specify a valid home directory.");
    EXPECT_EQ(boxes.back().kind, MessageBoxes::Kind::Plain);
    QDir::setCurrent(QDir::tempPath());
}

TEST_F(ServerWindowTest, FtpPortAsksFirstThenStopsAndShowsThePortDialog) {
    TypeAndStart();
    boxAnswer = MessageBoxes::Answer::Cancel;
    main->FTPPort1->trigger();
    EXPECT_TRUE(main->FtpServer1->Active());
    EXPECT_FALSE(Windows::PortConfigForm->isVisible());
    boxAnswer = MessageBoxes::Answer::Ok;
    main->FTPPort1->trigger();
    EXPECT_FALSE(main->FtpServer1->Active());
    EXPECT_TRUE(Windows::PortConfigForm->isVisible());
}

TEST_F(ServerWindowTest, AStartTheServerRefusesShowsStoppedAndNamesThePort) {
    main->eHomeDir->setText(share.path());
    main->ePassword->setText(QStringLiteral("pw long enough"));
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::Any));
    const QString takenPort = QString::number(taken.serverPort());
    const struct {
        QString portBox;
        QString message;
        QString logged;
    } cases[] = {
        {QStringLiteral("65535"),
         QStringLiteral("The server could not start on port 65535: Invalid PasvPortRangeStart 65536."),
         QStringLiteral("! Server could not start: Invalid PasvPortRangeStart 65536.")},
        {takenPort.rightJustified(5, u'0'),
         QStringLiteral("The server could not start: port %1 is already in use by another program. Stop that "
                        "program, or choose another port under Configure > FTP Port.")
             .arg(takenPort),
         QStringLiteral("! Server could not start: Error 10048 in function Bind: ")},
    };
    for (const auto& c : cases) {
        Windows::PortConfigForm->FTPPortBox->setText(c.portBox);
        Windows::AccessRightsForm->hide();
        boxes.clear();
        QTest::mouseClick(main->Startbutton, Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1u) << c.portBox.toStdString();
        EXPECT_EQ(boxes.back().kind, MessageBoxes::Kind::Error);
        EXPECT_EQ(boxes.back().text, c.message);
        EXPECT_FALSE(main->FtpServer1->Active());
        EXPECT_FALSE(Windows::AccessRightsForm->isVisible()) << "the rights are shown only once it runs";
        EXPECT_TRUE(main->RedImage->isVisible());
        EXPECT_FALSE(main->GreenImage->isVisible());
        EXPECT_EQ(main->StatusLabel->text(), "Server is Stopped @ ");
        EXPECT_EQ(TextColour(main->StatusLabel), QColor(255, 0, 0));
        EXPECT_FALSE(main->PortLabel->isVisible());
        EXPECT_TRUE(PumpUntil([&] {
            for (const QString& line : PaneLines())
                if (Unstamped(line).startsWith(c.logged)) return true;
            return false;
        })) << c.logged.toStdString();
    }
}

TEST_F(ServerWindowTest, StartRefusesAMissingFolderAndAnEmptyPassword) {
    const struct {
        QString folder;
        QString password;
        QString message;
        QWidget* focused;
    } cases[] = {
        {share.path() + QStringLiteral("/gone"), QStringLiteral("pw"),
         QStringLiteral("The shared folder \"%1/gone\" does not exist. Click \"Share Directory\" to choose "
                        "another one.")
             .arg(share.path()),
         main->ShareButton},
        {QString(), QStringLiteral("pw"),
         QStringLiteral("No folder is shared yet. Click \"Share Directory\" to choose the folder your friend "
                        "may see, then start the server."),
         main->ShareButton},
        {share.path(), QString(),
         QStringLiteral("Please type an access password before starting the server: without one, anyone who "
                        "finds it could log in."),
         main->ePassword},
        // A friend's client drops blanks at either end of the password it sends: nobody could log in.
        {share.path(), QStringLiteral(" sunflower"), PasswordEdges::RefusalText(), main->ePassword},
        {share.path(), QStringLiteral("sunflower "), PasswordEdges::RefusalText(), main->ePassword},
        {share.path(), QStringLiteral("sunflower\t"), PasswordEdges::RefusalText(), main->ePassword},
    };
    for (const auto& c : cases) {
        main->eHomeDir->setText(c.folder);
        main->ePassword->setText(c.password);
        main->MailButton->setFocus();
        // Each way of starting is refused the same way.
        for (const std::function<void()>& startIt : std::initializer_list<std::function<void()>>{
                 [&] { QTest::mouseClick(main->Startbutton, Qt::LeftButton); },
                 [&] { main->MnuStartServer->trigger(); },
                 [&] { QTest::mouseDClick(main->RedImage, Qt::LeftButton); }}) {
            boxes.clear();
            startIt();
            EXPECT_FALSE(main->FtpServer1->Active()) << c.message.toStdString();
            ASSERT_EQ(boxes.size(), 1u) << c.message.toStdString();
            EXPECT_EQ(boxes.back().kind, MessageBoxes::Kind::Error);
            EXPECT_EQ(boxes.back().text, c.message);
            EXPECT_EQ(main->focusWidget(), c.focused) << c.message.toStdString();
        }
        EXPECT_FALSE(Windows::AccessRightsForm->isVisible());
        EXPECT_EQ(main->StatusLabel->text(), "Server is Stopped @   ");
    }
}

// A password shorter than eight characters is not used: the sharer is offered a generated
// passphrase instead, and the friend logs in with it; declining leaves the server stopped.
TEST_F(ServerWindowTest, AShortPasswordIsReplacedByAPassphraseOnlyWhenTheSharerAgrees) {
    Windows::PortConfigForm->FTPPortBox->setText(QStringLiteral("00000"));
    main->eHomeDir->setText(share.path());
    main->ePassword->setText(QStringLiteral("Short1"));
    boxAnswer = MessageBoxes::Answer::Cancel;
    QTest::mouseClick(main->Startbutton, Qt::LeftButton);
    EXPECT_FALSE(main->FtpServer1->Active());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(
        boxes.back().text.startsWith(QStringLiteral("The access password must have at least 8 characters")))
        << boxes.back().text.toStdString();
    EXPECT_FALSE(boxes.back().text.contains(QStringLiteral("Short1")));
    EXPECT_EQ(main->ePassword->text(), QStringLiteral("Short1"));
    EXPECT_EQ(main->focusWidget(), main->ePassword);

    boxAnswer = MessageBoxes::Answer::Ok;
    QTest::mouseClick(main->Startbutton, Qt::LeftButton);
    ASSERT_TRUE(main->FtpServer1->Active());
    const QString passphrase = main->ePassword->text();
    EXPECT_EQ(passphrase.size(), 23) << passphrase.toStdString();
    ScriptedClient friendly;
    ASSERT_TRUE(friendly.ConnectGreeted(std::stoi(main->FtpServer1->ServerSocket->GetXPort())));
    EXPECT_EQ(friendly.LoginReply(QStringLiteral("bob"), passphrase).left(4), QStringLiteral("230 "));
}

// The status line reads as one sentence, the address and its port written as a link writes them.
TEST_F(ServerWindowTest, StatusLineWritesAnIPv6AddressInBracketsBeforeItsPort) {
    const auto sentence = [this] {
        QString text;
        for (QLabel* label : {main->StatusLabel, main->BracketLabel, static_cast<QLabel*>(main->IPLabel),
                              main->PortLabel, main->ClientCountLabel})
            if (label->isVisible())
                text += (label == main->ClientCountLabel ? QStringLiteral(" ") : QString()) + label->text();
        return text;
    };
    Windows::IPConfigForm->IPRadioGroup->SetItemIndex(1);
    for (const char* address : {"127.0.0.1", "fd99::2", "2001:db8::5", "example.org"}) {
        Windows::IPConfigForm->Manual_IPBox->setText(QString::fromLatin1(address));
        const quint16 port = TypeAndStart();
        ASSERT_NE(port, 0) << address;
        const bool v6 = QString::fromLatin1(address).contains(u':');
        EXPECT_EQ(sentence(), QStringLiteral("Server is Running @ %1%2%3:%4 with 0 users")
                                  .arg(v6 ? "[" : "", address, v6 ? "]" : "")
                                  .arg(port))
            << address;
        QTest::mouseClick(main->StopButton, Qt::LeftButton);
        EXPECT_EQ(sentence(), QStringLiteral("Server is Stopped @ %1 with 0 users").arg(address)) << address;
    }
}

// A first run, as a new user meets it: the box holds 62151, where the server listens, a port set
// by hand. The invitation must name that port, and the
// password with a blank must log in through the link exactly as typed.
TEST_F(ServerWindowTest, FirstRunInvitationCarriesThePortAndTheFriendLogsInWithIt) {
    Windows::IPConfigForm->IPRadioGroup->SetItemIndex(1);
    Windows::IPConfigForm->Manual_IPBox->setText(QStringLiteral("127.0.0.1"));
    Windows::MailWizSenderForm->RecipientEdit->setText(QStringLiteral("Bob Smith"));
    QStringList lines; // of the last invitation
    const auto invitationLink = [&] {
        MailLinkCatcher mail;
        QTest::mouseClick(main->MailButton, Qt::LeftButton);
        QTest::mouseClick(Windows::MailWizSenderForm->BitBtn1, Qt::LeftButton);
        QTest::mouseClick(Windows::MailWizSenderForm->BitBtn3, Qt::LeftButton);
        QTest::mouseClick(Windows::MailWizSenderForm->BitBtn6, Qt::LeftButton);
        lines = mail.links.size() == 1 ? MailtoMessage::Read(mail.links.first()).lines() : QStringList();
        // The ftp:// link: the first link, or the one after the web page's while that runs.
        const QStringList ftp = lines.filter(QRegularExpression(QStringLiteral("^ftp://")));
        return ftp.isEmpty() ? QString() : ftp.first();
    };
    Windows::PortConfigForm->FTPPortBox->setText(QStringLiteral("62151"));
    ASSERT_EQ(Windows::PortConfigForm->FTPRadioGroup->ItemIndex(), 1);
    main->ePassword->setText(QStringLiteral("Friend Pass"));
    EXPECT_EQ(invitationLink(), QStringLiteral("ftp://Bob%20Smith:Friend%20Pass@127.0.0.1:62151"));

    // Port 62151 may be taken on this machine: the server takes any free port, as it would take
    // 62151, and the link follows the port it listens on.
    Windows::PortConfigForm->FTPPortBox->setText(QStringLiteral("00000"));
    { // the web page's port: one free now below the system's range for outgoing connections, so
      // that no other test's connection takes it meanwhile (62162 may be taken here too)
        const int webPort = FreeRangeStart(1);
        ASSERT_NE(webPort, 0);
        Windows::PortConfigForm->WebPortBox->setText(
            QStringLiteral("%1").arg(webPort, 5, 10, QLatin1Char('0')));
    }
    const quint16 port = TypeAndStart(QStringLiteral("Friend Pass"));
    ASSERT_NE(port, 0);
    const QString link = invitationLink();
    EXPECT_EQ(link, QStringLiteral("ftp://Bob%20Smith:Friend%20Pass@127.0.0.1:%1").arg(port));
    EXPECT_EQ(main->ePassword->text(), QStringLiteral("Friend Pass"));
    // The web page runs beside the server on the port dialog's web port: its link leads.
    ASSERT_FALSE(main->WebPagePort().isEmpty()) << main->InfoMemo->toPlainText().toStdString();
    EXPECT_EQ(lines.value(4), QStringLiteral("https://127.0.0.1:%1/").arg(main->WebPagePort()));
    EXPECT_TRUE(PaneHas("! Web page for browsers on port " + main->WebPagePort()));

    QByteArray output;
    int exitCode = -1;
    Run(QStringLiteral("curl"),
        {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--max-time"),
         QStringLiteral("30"), QStringLiteral("--disable-epsv"), link + QStringLiteral("/hello.txt")},
        &output, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(output, "hello from the shared folder\n");
    EXPECT_TRUE(PaneHas("Bob Smith@127.0.0.1 User 'Bob Smith' is authenticated"));
}

// Not a timed test: it reports how long the window takes to take a flood of log lines and how long
// the longest single turn of the event loop was, so a change that freezes the pane shows up here.
TEST_F(ServerWindowTest, LogPaneTakesAFloodOfLinesInBatches) {
    const quint16 port = TypeAndStart();
    ScriptedClient client;
    ASSERT_TRUE(client.ConnectGreeted(port));
    ASSERT_EQ(client.LoginReply("ann", "Friend Pass").left(4), "230 ");
    constexpr int kCommands = 5000;
    QElapsedTimer total;
    total.start();
    QByteArray burst;
    for (int i = 0; i < kCommands; ++i)
        burst += "NOOP\r\n";
    client.Send(burst);
    qint64 longestTurn = 0;
    QElapsedTimer turn;
    const bool done = PumpUntil(
        [&] {
            if (turn.isValid()) longestTurn = std::max(longestTurn, turn.elapsed());
            turn.restart();
            return main->InfoMemo->blockCount() >= 2 * kCommands;
        },
        120000);
    EXPECT_TRUE(done);
    std::printf("log pane: %d lines in %lld ms, longest event-loop turn %lld ms\n",
                main->InfoMemo->blockCount(), static_cast<long long>(total.elapsed()),
                static_cast<long long>(longestTurn));
    RecordProperty("lines", main->InfoMemo->blockCount());
    RecordProperty("total_ms", static_cast<int>(total.elapsed()));
    RecordProperty("longest_turn_ms", static_cast<int>(longestTurn));
}

} // namespace
