// grab-windows OUTPUT_FOLDER
//
// Builds Brindle's windows as the program does, shows each at its design size (on the offscreen
// platform unless another one is chosen) and saves a picture of it as OUTPUT_FOLDER/<window>.png.
// The "What is My I.P.?" window shows a built-in page instead of the outside address-report page.

#include "core/WebAddresses.h"
#include "ui/AboutBox.h"
#include "ui/AccessRightsForm.h"
#include "ui/BrowserForm.h"
#include "ui/HelpForm.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTextStream>
#include <QWebEngineView>
#include <functional>
#include <memory>

namespace {

// Shows the window, lets it settle and saves its picture; false when the file could not be written.
bool grabWindow(QWidget* window, const QString& folder, const std::function<bool()>& ready = {}) {
    window->show();
    bool settled = QTest::qWaitForWindowExposed(window, 5000);
    if (ready) settled = QTest::qWaitFor(ready, 30000) && settled;
    if (!settled) QTextStream(stderr) << window->objectName() << ": not ready in time, saved as it stands\n";
    QTest::qWait(200); // let the last paint land: this is a picture tool, not a test
    const QString file = QDir(folder).filePath(window->objectName() + QStringLiteral(".png"));
    const bool saved = window->grab().save(file);
    QTextStream(stdout) << (saved ? "saved " : "could not write ") << file << " (" << window->width() << " x "
                        << window->height() << ")\n";
    window->hide();
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: grab-windows OUTPUT_FOLDER\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        QTextStream(stderr) << "cannot create " << folder << "\n";
        return 1;
    }
    WebAddresses::SetAddressReportPage(
        QStringLiteral("data:text/html,<html><body style='font-family:sans-serif;text-align:center'>"
                       "<h2>Your IP address is</h2><h1>203.0.113.7</h1></body></html>"));

    bool ok = true;
    {
        TPortConfigForm port;
        ok &= grabWindow(&port, folder);
        port.FTPRadioGroup->SetItemIndex(1);
        port.setObjectName(QStringLiteral("PortConfigForm-manual"));
        ok &= grabWindow(&port, folder);
    }
    {
        TIPConfigForm ip;
        ip.ConnectMainWindow([] { return QStringLiteral("192.168.1.20"); }, [](const QString&) {});
        ok &= grabWindow(&ip, folder);
        ip.IPRadioGroup->SetItemIndex(1);
        ip.setObjectName(QStringLiteral("IPConfigForm-manual"));
        ok &= grabWindow(&ip, folder);
    }
    {
        TAccessRightsForm access;
        ok &= grabWindow(&access, folder);
    }
    {
        THelpForm help;
        ok &= grabWindow(&help, folder);
    }
    {
        TAboutBox about;
        ok &= grabWindow(&about, folder);
    }
    {
        TMailWizSenderForm mail;
        ok &= grabWindow(&mail, folder);
    }
    {
        TBrowserForm browser;
        bool loaded = false;
        QObject::connect(browser.WebBrowser1, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        ok &= grabWindow(&browser, folder, [&] { return loaded; });
    }
    return ok ? 0 : 1;
}
