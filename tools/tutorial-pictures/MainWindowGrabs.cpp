#include "MainWindowGrabs.h"

#include "BrindleGrabs.h"
#include "Chrome.h"

#include "core/WebAddresses.h"
#include "ui/AppWindows.h"
#include "ui/ClickLabel.h"
#include "ui/FtpServerForm.h"
#include "ui/MaskEdit.h"
#include "ui/MessageBoxes.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace MainWindowGrabs {

namespace {

const QString kShownFolder = QStringLiteral("/home/ann/Shared");
const QString kPassword = QStringLiteral("sunflower");
const QString kShownAddress = QStringLiteral("10.0.0.5");
// The friend as the sharer sees them: from somewhere on the Internet (a documentation address).
const QString kFriendAddress = QStringLiteral("203.0.113.7");

struct Session {
    std::unique_ptr<AppWindowSet> windows;
    QTemporaryDir share; // the folder really shared while curl visits
    quint16 port = 0;
    bool started = false;
    bool visited = false;
    std::unique_ptr<QTcpSocket> stayingFriend; // a friend still logged in while the pictures are taken
};

Session& session() {
    static Session s;
    return s;
}

TFtpServerForm* form() {
    Session& s = session();
    if (!s.windows) {
        WebAddresses::SetAddressReportPage(QStringLiteral("about:blank"));
        MessageBoxes::setAnswerer([](const MessageBoxes::Request& request) {
            std::fprintf(stderr, "Brindle said: %s\n", qPrintable(request.text));
            return MessageBoxes::Answer::Ok;
        });
        s.windows = std::make_unique<AppWindowSet>();
    }
    return Windows::FtpServerForm;
}

quint16 freeLoopbackPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

void makeShare(const QString& root) {
    QDir(root).mkpath(QStringLiteral("Holiday Photos"));
    QDir(root).mkpath(QStringLiteral("Project Plans"));
    auto write = [&](const QString& name, int size) {
        QFile file(root + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(size, 'x'));
    };
    write(QStringLiteral("Holiday Photos/beach.jpg"), 180000);
    write(QStringLiteral("Holiday Photos/sunset.jpg"), 150000);
    write(QStringLiteral("meeting-notes.txt"), 3200);
}

// Serves the window until the condition holds, for at most `limitMs`.
bool waitFor(const std::function<bool()>& condition, int limitMs = 10000) {
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

// Starts the real server on a free loopback port, sharing a temporary folder; false when the
// server does not come up in this build.
bool startServer() {
    Session& s = session();
    if (s.started) return true;
    TFtpServerForm* main = form();
    s.port = freeLoopbackPort();
    if (!s.share.isValid() || s.port == 0) return false;
    makeShare(s.share.path());
    main->eHomeDir->setText(s.share.path());
    main->ePassword->setText(kPassword);
    Windows::PortConfigForm->FTPRadioGroup->SetItemIndex(1);
    Windows::PortConfigForm->FTPPortBox->setText(QStringLiteral("%1").arg(s.port, 5, 10, QLatin1Char('0')));
    main->IPLabel->setText(kShownAddress);
    main->StartServer();
    s.started = main->FtpServer1->Active() &&
                main->StatusLabel->text().startsWith(QStringLiteral("Server is Running"));
    // The log pane takes its lines in batches.
    if (s.started)
        waitFor([main] { return main->InfoMemo->toPlainText().contains(QStringLiteral("Server started")); });
    return s.started;
}

// One curl run against the server, waited for with a time limit.
void curl(const QString& path, const QStringList& extra = {}) {
    const QString url =
        QStringLiteral("ftp://Bob:%1@127.0.0.1:%2/%3").arg(kPassword).arg(session().port).arg(path);
    QProcess process;
    process.setProgram(QStringLiteral("curl"));
    process.setArguments(QStringList{QStringLiteral("-s"), QStringLiteral("--disable-epsv"),
                                     QStringLiteral("--ftp-skip-pasv-ip"), QStringLiteral("--max-time"),
                                     QStringLiteral("20"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                     url} +
                         extra);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    process.start();
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
    // Let the server log the disconnection.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
}

// A friend's visit: the folder listed, a sub-folder opened, two pictures fetched, an upload
// refused (uploads are not allowed), then gone.
bool visit() {
    Session& s = session();
    if (s.visited) return true;
    TFtpServerForm* main = form();
    main->eHomeDir->setText(s.share.path()); // the folder the friend really visits
    curl(QString());
    curl(QStringLiteral("Holiday%20Photos/"));
    curl(QStringLiteral("Holiday%20Photos/beach.jpg"));
    curl(QStringLiteral("Holiday%20Photos/sunset.jpg"));
    QTemporaryDir outside;
    const QString note = outside.filePath(QStringLiteral("thank-you.txt"));
    if (QFile file(note); file.open(QIODevice::WriteOnly)) file.write("Thanks for the pictures!\n");
    curl(QStringLiteral("thank-you.txt"), {QStringLiteral("-T"), note});
    // The friend comes back and stays logged in: the user count shows them.
    s.stayingFriend = std::make_unique<QTcpSocket>();
    s.stayingFriend->connectToHost(QHostAddress::LocalHost, s.port);
    if (s.stayingFriend->waitForConnected(5000)) {
        s.stayingFriend->write(QByteArrayLiteral("USER Bob\r\nPASS ") + kPassword.toUtf8() + "\r\n");
        waitFor([&] {
            return main->InfoMemo->toPlainText().endsWith(QStringLiteral("230 User Bob logged in."));
        });
    }
    s.visited = main->InfoMemo->blockCount() > 10;
    // The picture names the user's own folder, as the folder box does, and the friend's address
    // as it would be seen from the Internet.
    main->InfoMemo->setPlainText(main->InfoMemo->toPlainText()
                                     .replace(s.share.path(), kShownFolder)
                                     .replace(QStringLiteral("127.0.0.1"), kFriendAddress));
    return s.visited;
}

QRect controlRect(const QWidget* control, const QWidget* window, QPoint clientOffset) {
    return QRect(clientOffset + control->mapTo(window, QPoint(0, 0)), control->size());
}

// Where a step mark goes: just right of its control, else just left of it, wherever the mark
// covers no other control of the panel (a mark over the folder box would hide the path's "/").
QPoint markCentre(const QWidget* control, const TFtpServerForm* main, QPoint clientOffset) {
    const QRect r = controlRect(control, main, clientOffset);
    const auto covers = [&](QPoint centre) {
        const QRect mark = Chrome::numberMarkRect(centre);
        for (const QWidget* other :
             main->Panel1->findChildren<QWidget*>(QRegularExpression(QStringLiteral(".+"))))
            if (other != control && other->isVisibleTo(main) && !other->isAncestorOf(control) &&
                mark.intersects(controlRect(other, main, clientOffset)))
                return true;
        return false;
    };
    for (const QPoint centre :
         {QPoint(r.right() + 10, r.center().y()), QPoint(r.left() - 10, r.center().y())})
        if (!covers(centre)) return centre;
    Grabs::problems() << QStringLiteral(
                             "TabSheet15: no place for the mark of %1 that covers no other control")
                             .arg(control->objectName());
    return QPoint(r.right() + 10, r.center().y());
}

} // namespace

QImage grab(const Shot& shot, QSize outer) {
    TFtpServerForm* main = form();
    if (!shot.running && session().started) return {};
    if (shot.running && !startServer()) return {};
    if (shot.busy && !visit()) return {};
    const QRect client = Chrome::clientRect(outer, Chrome::Frame::Sizeable);
    QImage picture = Chrome::framedWindow(main, outer, main->windowTitle(), Chrome::Frame::Sizeable, [&] {
        // What the user sees: their own folder's name and the address given to friends.
        main->eHomeDir->setText(shot.running ? kShownFolder : QString());
        main->eHomeDir->setCursorPosition(0);
        main->ePassword->setText(shot.running ? kPassword : QString());
        main->IPLabel->setText(kShownAddress);
        main->PortLabel->setText(QStringLiteral(":62151")); // the port a first run listens on
        main->InfoMemo->verticalScrollBar()->setValue(0);
        main->InfoMemo->horizontalScrollBar()->setValue(0);
    });
    QPainter p(&picture);
    if (!shot.pointAt.isEmpty()) {
        if (const QWidget* control = main->findChild<QWidget*>(shot.pointAt))
            Chrome::drawPointer(p, controlRect(control, main, client.topLeft()).center() + QPoint(4, 2));
    }
    if (shot.stepMarks) {
        const QWidget* steps[] = {main->ShareButton, main->ePassword, main->Startbutton, main->MailButton};
        for (int i = 0; i < 4; ++i)
            Chrome::drawNumberMark(p, markCentre(steps[i], main, client.topLeft()), i + 1);
    }
    return picture;
}

void finish() {
    Session& s = session();
    if (!s.windows) return;
    if (s.started) Windows::FtpServerForm->StopServer();
    s.stayingFriend.reset();
    s.windows.reset();
    MessageBoxes::setAnswerer({});
}

} // namespace MainWindowGrabs
