// brindle-bench-window: runs Brindle's real main window (offscreen in the benchmark) the way a
// person would start sharing: types the folder and the password, sets the port dialog, the
// address override and every access right, and clicks Start. The log pane fills with every
// line while the benchmark's clients work. SIGTERM or SIGINT stops the server and ends the
// program; before it ends it prints how late a 20 ms timer ran, i.e. how responsive the
// window stayed.
#include "FtpServer.h"
#include "ui/AccessRightsForm.h"
#include "ui/AppWindows.h"
#include "ui/BrindleApplication.h"
#include "ui/FtpServerForm.h"
#include "ui/IPConfigForm.h"
#include "ui/MaskEdit.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"

#include <QCheckBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(stopPipe[1], &byte, 1);
}

// How late each tick of a periodic timer arrives: the event loop's longest stalls.
class Responsiveness : public QObject {
public:
    explicit Responsiveness(int periodMs) : period_(periodMs) {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ > 0) lateMs_.push_back(static_cast<double>(now - last_) / 1e6 - period_);
            last_ = now;
        });
        clock_.start();
        timer_.start(period_);
    }

    void print() {
        if (lateMs_.empty()) return;
        std::sort(lateMs_.begin(), lateMs_.end());
        const auto at = [this](double q) { return lateMs_[static_cast<size_t>(q * (lateMs_.size() - 1))]; };
        std::printf("responsiveness: %zu ticks of %d ms, late by median %.1f ms, 99%% %.1f ms, max %.1f ms\n",
                    lateMs_.size(), period_, at(0.5), at(0.99), lateMs_.back());
        std::fflush(stdout);
    }

private:
    int period_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::vector<double> lateMs_;
};

QString digits(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    BrindleApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("folder"), QStringLiteral("Folder to share."), QStringLiteral("folder")},
        {QStringLiteral("port"), QStringLiteral("Control port; the passive range starts above it."),
         QStringLiteral("port")},
        {QStringLiteral("pasv-size"), QStringLiteral("Ports of the passive range (at most 999)."),
         QStringLiteral("count")},
        {QStringLiteral("max-clients"),
         QStringLiteral("Client limit box (at most 99; the server admits one more)."),
         QStringLiteral("count")},
    });
    parser.process(app);
    const QByteArray password = qgetenv("BRINDLE_PASSWORD");
    if (!parser.isSet(QStringLiteral("folder")) || password.isEmpty()) {
        std::fprintf(stderr, "brindle-bench-window: give --folder and set BRINDLE_PASSWORD\n");
        return 2;
    }

    AppWindowSet windows;
    TFtpServerForm* form = Windows::FtpServerForm;
    form->show();
    QCoreApplication::processEvents();

    // What a person types and ticks before sharing.
    form->eHomeDir->setText(parser.value(QStringLiteral("folder")));
    form->ePassword->setText(QString::fromUtf8(password));
    TPortConfigForm* ports = Windows::PortConfigForm;
    QTest::mouseClick(ports->FTPRadioGroup->Item(1), Qt::LeftButton);
    ports->FTPPortBox->setText(digits(parser.value(QStringLiteral("port")).toInt(), 5));
    ports->PASVRangeBox->setText(digits(parser.value(QStringLiteral("pasv-size")).toInt(), 3));
    ports->MaxClientsBox->setText(digits(parser.value(QStringLiteral("max-clients")).toInt(), 2));
    TIPConfigForm* address = Windows::IPConfigForm;
    QTest::mouseClick(address->IPRadioGroup->Item(1), Qt::LeftButton);
    address->Manual_IPBox->setText(QStringLiteral("127.0.0.1"));
    TAccessRightsForm* rights = Windows::AccessRightsForm;
    for (QCheckBox* box : {rights->CreateDirectoryCheckBox, rights->DeleteDirectoryCheckBox,
                           rights->UploadfilesCheckBox, rights->DeleteFilesCheckBox, rights->RenameCheckBox})
        box->setChecked(true);
    // The benchmark's traffic stays on this machine.
    form->FtpServer1->Addr = "127.0.0.1";
    // Every client of the benchmark comes from 127.0.0.1: no share of the places per address.
    form->FtpServer1->Limits.maxClientsPerAddress = 0;
    form->FtpServer1->Limits.maxNotLoggedInPerAddress = 0; // every client comes from 127.0.0.1
    QTest::mouseClick(form->Startbutton, Qt::LeftButton);
    QCoreApplication::processEvents();
    std::printf("started: %s\n", form->StatusLabel->text().toUtf8().constData());
    std::fflush(stdout);

    Responsiveness responsiveness(20);
    if (::pipe(stopPipe) != 0) return 1;
    QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        stopNotifier.setEnabled(false);
        QTest::mouseClick(form->StopButton, Qt::LeftButton);
        std::printf("log pane: %d lines\n", form->InfoMemo->document()->blockCount());
        responsiveness.print();
        app.quit();
    });
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGPIPE, SIG_IGN);
    return app.exec();
}
