// The router's port forwarding in the main window: the port dialog's setting, Start that never
// waits for the router, the status line, the address and port friends get, the forwardings
// removed at every way the server ends, and the "Can my friend reach me?" window. The routers
// are fakes (FakeRouter.h); nothing is sent anywhere but to 127.0.0.1.
#include "ConsoleFixture.h"
#include "EventPump.h"
#include "FakeRouter.h"
#include "PassivePorts.h"
#include "ScriptedClient.h"

#include "core/MappingLines.h"
#include "ui/ClickLabel.h"
#include "ui/FolderDialog.h"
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

namespace {

class PortMappingWindowTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        ASSERT_TRUE(share.isValid());
    }

    void TearDown() override {
        ConsoleFixture::TearDown(); // the windows go, and with them the mapper of this test
        // The finder is set for the whole class, not for one window, so it would otherwise carry
        // over into the next test.
        PortMapper::SetRouterFinder(NoRouterFinder());
    }

    // The windows, made after the router of the test is in place; any free port, and a passive
    // range of two (from port 0 + 1: the fake routers forward it, and no test here opens it).
    TFtpServerForm* StartWindows(PortMapper::RouterFinder router) {
        PortMapper::SetRouterFinder(std::move(router));
        main = start();
        Windows::PortConfigForm->FTPPortBox->setText(QStringLiteral("00000"));
        Windows::PortConfigForm->PASVRangeBox->setText(QStringLiteral("002"));
        webPort = FreeRangeStart(1);
        EXPECT_GT(webPort, 0);
        Windows::PortConfigForm->WebPortBox->setText(
            QStringLiteral("%1").arg(webPort, 5, 10, QLatin1Char('0')));
        main->eHomeDir->setText(share.path());
        main->ePassword->setText(QStringLiteral("pass word"));
        return main;
    }

    // Returns the port the server really listens on, or 0 if it did not start. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    quint16 ClickStart() {
        QTest::mouseClick(main->Startbutton, Qt::LeftButton);
        EXPECT_TRUE(main->FtpServer1->Active());
        return main->FtpServer1->Active()
                   ? static_cast<quint16>(std::stoi(main->FtpServer1->ServerSocket->GetXPort()))
                   : 0;
    }

    bool PaneHas(const QString& part) {
        // Waits for the text instead of looking once, because the router's answers arrive after
        // the click that caused them has returned.
        return PumpUntil([&] { return main->InfoMemo->toPlainText().contains(part); });
    }

    // The web page's port: a free one (the dialog's default is the same for every test program).
    int webPort = 0;
    // Shared with the fake router, which notes here what it was asked. Tests that run several
    // rounds put a new log in place for each, so that one round's entries do not count in the
    // next.
    std::shared_ptr<FakeRouterLog> router = std::make_shared<FakeRouterLog>();
    QTemporaryDir share;
    TFtpServerForm* main = nullptr;
};

TEST_F(PortMappingWindowTest, SwitchedOffNoRouterIsAskedAndOnStartDoesNotWaitForIt) {
    auto lookups = std::make_shared<std::atomic<int>>(0);
    auto release = std::make_shared<QSemaphore>();
    StartWindows(NoRouterFinder(lookups, release));

    Windows::PortConfigForm->PortMappingBox->setChecked(false);
    ClickStart();
    EXPECT_FALSE(main->PortMapper1->Active());
    QTest::mouseClick(main->StopButton, Qt::LeftButton);

    // On, with a router search that does not answer until the test lets it: the server already
    // serves a client meanwhile.
    Windows::PortConfigForm->PortMappingBox->setChecked(true);
    const quint16 port = ClickStart();
    EXPECT_TRUE(main->GreenImage->isVisible());
    ScriptedClient client;
    ASSERT_TRUE(client.ConnectGreeted(port));
    EXPECT_EQ(client.LoginReply(QStringLiteral("friend"), QStringLiteral("pass word")).left(3),
              QStringLiteral("230"));
    EXPECT_TRUE(main->PortMapper1->Active());
    release->release();

    // In plain words, and whole in the log pane of a window 1100 pixels wide.
    const QString noRouter = QStringLiteral("! No router opened the FTP ports: friends on the Internet can "
                                            "connect only if you forward them on your router");
    ASSERT_TRUE(PaneHas(noRouter));
    // The pane spans the window; around its text are its frame and scroll bar.
    const int around = main->width() - main->InfoMemo->viewport()->width();
    for (const QString& line : main->InfoMemo->toPlainText().split(u'\n')) {
        if (!line.contains(noRouter)) continue;
        EXPECT_LE(main->InfoMemo->fontMetrics().horizontalAdvance(line) + around, 1100) << line.toStdString();
    }
    // The worker answers in order: the start with the setting off would have come first.
    EXPECT_EQ(lookups->load(), 1);
    EXPECT_FALSE(main->MappingLabel->isVisible());
    EXPECT_TRUE(main->FtpServer1->Active());
}

TEST_F(PortMappingWindowTest, TheRoutersAddressAndPortGoToFriendsUnlessTheAddressIsTyped) {
    const QString external = QStringLiteral("203.0.113.9");
    constexpr int kMovedTo = 40000;
    struct Case {
        bool typed;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.typed ? "typed address" : "detected address");
        router = std::make_shared<FakeRouterLog>();
        StartWindows(FakeRouter::Finder(router, external, kMovedTo));
        if (c.typed) {
            Windows::IPConfigForm->IPRadioGroup->SetItemIndex(1);
            Windows::IPConfigForm->Manual_IPBox->setText(QStringLiteral("198.51.100.4"));
        }
        const quint16 port = ClickStart();
        const int externalPort = port != kMovedTo ? kMovedTo : kMovedTo + 1;

        ASSERT_TRUE(PumpUntil([&] { return main->MappingLabel->isVisible(); }));
        EXPECT_EQ(main->MappingLabel->text(), MappingLines::StatusText(external, externalPort));
        EXPECT_GT(main->Panel1->height(), main->MappingLabel->geometry().bottom());
        EXPECT_TRUE(PaneHas(QStringLiteral("! Router forwards port %1 (UPnP-IGD): external port %2")
                                .arg(port)
                                .arg(externalPort)));
        EXPECT_TRUE(PaneHas(
            QStringLiteral("! Reachable through the router at %1 port %2").arg(external).arg(externalPort)));

        const QString friendsAddress = c.typed ? QStringLiteral("198.51.100.4") : external;
        EXPECT_EQ(main->IPLabel->text(), friendsAddress);
        EXPECT_EQ(QString::fromStdString(main->FtpServer1->PasvIpAddr), friendsAddress);
        // The invitation, also after "Email Link" looks for the computer's addresses again.
        QTest::mouseClick(main->MailButton, Qt::LeftButton);
        const InvitationFields fields = Windows::MailWizSenderForm->CurrentFields();
        EXPECT_EQ(fields.hostAddress, friendsAddress);
        EXPECT_EQ(fields.portText, QString::number(externalPort));
        // The web page's port is forwarded from 443: the link at the router's address names no
        // port; at an address typed by hand it names the web page's own.
        ASSERT_FALSE(main->WebPagePort().isEmpty()) << "the web page runs";
        EXPECT_TRUE(PaneHas(QStringLiteral("! Web page through the router at https://%1/").arg(external)));
        EXPECT_EQ(InvitationLink::WebLink(fields),
                  c.typed ? QStringLiteral("https://198.51.100.4:%1/").arg(webPort)
                          : QStringLiteral("https://%1/").arg(external));
        Windows::MailWizSenderForm->close();

        QTest::mouseClick(main->StopButton, Qt::LeftButton);
        EXPECT_FALSE(main->MappingLabel->isVisible());
        EXPECT_EQ(main->Panel1->height(), 149);
        EXPECT_NE(main->IPLabel->text(), external);
        EXPECT_TRUE(PaneHas(QStringLiteral("! Router no longer forwards port %1 (UPnP-IGD)").arg(port)));
        EXPECT_EQ(router->locked([&] { return router->unmapped; }), (QList<int>{port, 1, 2, webPort}));
        finish();
    }
}

TEST_F(PortMappingWindowTest, EveryWayOfEndingRemovesTheForwardings) {
    struct Case {
        const char* name;
        std::function<void(TFtpServerForm*)> end;
    };
    const Case cases[] = {
        {"Stop Server", [](TFtpServerForm* m) { QTest::mouseClick(m->StopButton, Qt::LeftButton); }},
        {"the tray's Exit", [](TFtpServerForm* m) { m->Exit1->trigger(); }},
        {"closing the window", [](TFtpServerForm* m) { m->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        router = std::make_shared<FakeRouterLog>();
        StartWindows(FakeRouter::Finder(router, QStringLiteral("203.0.113.9")));
        const int port = ClickStart();
        ASSERT_TRUE(PumpUntil([&] { return main->MappingLabel->isVisible(); }));
        c.end(main);
        EXPECT_FALSE(main->FtpServer1->Active());
        EXPECT_TRUE(PumpUntil([&] {
            return router->locked([&] { return router->unmapped; }) == QList<int>{port, 1, 2, webPort};
        }));
        finish();
    }
}

// Serves one line of text over HTTP on 127.0.0.1, as the address-report page does.
class ReportPage : public QTcpServer {
public:
    explicit ReportPage(QByteArray answer) : answer_(std::move(answer)) {
        // No port is named, so the system picks a free one; url() then reads it back from the
        // listening server.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several connections, so the queue is emptied each time.
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                             QByteArray::number(answer_.size()) + "\r\n\r\n" + answer_);
                    // The socket closes only after the waiting bytes are sent, so the answer is
                    // not cut short.
                    s->disconnectFromHost();
                });
                // The sockets are children of the server and would otherwise pile up until the
                // page itself goes.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }

private:
    QByteArray answer_;
};

TEST_F(PortMappingWindowTest, TheCheckWindowAnswersFirstThenGivesTheDetails) {
    // The "router" says its external address is this computer's loopback, which is no public
    // address: it is not announced, and the check's connection to the control port goes to the
    // address the report page gives, 127.0.0.1.
    StartWindows(FakeRouter::Finder(router, QStringLiteral("127.0.0.1")));
    ReportPage page("127.0.0.1");
    ASSERT_TRUE(page.isListening());
    WebAddresses::SetAddressReportPage(page.url());
    const quint16 port = ClickStart();

    main->ReachabilityCheck1->trigger();
    auto* window = main->findChild<ReachabilityForm*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Can my friend reach me?"));
    ASSERT_TRUE(PumpUntil(
        [&] { return !window->Checking() && window->ReportMemo->toPlainText().contains("control port"); },
        30000));

    EXPECT_EQ(window->VerdictLabel->text(),
              QStringLiteral("Can't tell \u2014 the router does not tell a public address of its own."));
    EXPECT_GT(window->VerdictLabel->font().pointSize(), window->ReportMemo->font().pointSize());
    EXPECT_FALSE(window->NextStepLabel->text().isEmpty());
    const QStringList lines = window->ReportMemo->toPlainText().split(u'\n');
    EXPECT_EQ(lines.value(0), QStringLiteral("This computer's address: 192.0.2.10, a public address."));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Router: answered UPnP-IGD and forwards port %1, 1, 2, %2 (as 443) to this computer.")
            .arg(port)
            .arg(webPort)))
        << lines.join(u'\n').toStdString() << "\nThe log pane:\n"
        << main->InfoMemo->toPlainText().toStdString();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("The router gives \"127.0.0.1\" as its external address: an address "
                                      "that never leaves this computer or its link.")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("The public address that %1 sees: 127.0.0.1, an address that "
                                              "never leaves this computer or its link.")
                                   .arg(page.url())))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith(
            QStringLiteral("The control port %1 accepted a connection at 127.0.0.1.").arg(port));
    })) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(
        PaneHas(QStringLiteral("! The router gives \"127.0.0.1\" as its external address, which is not a "
                               "public address")));
    EXPECT_FALSE(main->InfoMemo->toPlainText().contains(QStringLiteral("Reachable through the router")));

    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PortMappingWindowTest, TheCheckWindowWithTheServerStoppedAndMappingOff) {
    StartWindows(NoRouterFinder());
    Windows::PortConfigForm->PortMappingBox->setChecked(false);
    main->ReachabilityCheck1->trigger();
    auto* window = main->findChild<ReachabilityForm*>();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !window->Checking(); }, 30000));
    EXPECT_EQ(window->VerdictLabel->text(), QStringLiteral("No \u2014 the server is not running."));
    EXPECT_EQ(window->NextStepLabel->text(), QStringLiteral("Start the server, then check again."));
    const QStringList lines = window->ReportMemo->toPlainText().split(u'\n');
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Router: automatic port forwarding is switched off, so the router was not asked; "
                       "ports forwarded on the router by hand cannot be seen from here.")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("The control port was not tested: the server is not running.")));
}

} // namespace
