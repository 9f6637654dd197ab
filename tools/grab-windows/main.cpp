// grab-windows OUTPUT_FOLDER
//
// Builds Brindle's eight windows as the program does, shows each at its design size (on the
// offscreen platform unless another one is chosen) and saves a picture of it as
// OUTPUT_FOLDER/<window>.png; the port and IP dialogs once more in their manual mode. The settings
// live in a temporary folder for the run, so the user's own settings are neither read nor written,
// and the "What is My I.P.?" window shows a built-in page instead of the outside one.

#include "core/PasswordStore.h"
#include "core/WebAddresses.h"
#include "ui/AboutBox.h"
#include "ui/AccessRightsForm.h"
#include "ui/AppWindows.h"
#include "ui/BrindleApplication.h"
#include "ui/BrowserForm.h"
#include "ui/FtpServerForm.h"
#include "ui/HelpForm.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QWebEngineView>
#include <functional>

namespace {

// Shows the window, lets it settle and saves its picture; false when the file could not be written.
bool grabWindow(QWidget* window, const QString& folder, const QString& name,
                const std::function<bool()>& ready = {}) {
    window->show();
    bool settled = QTest::qWaitForWindowExposed(window, 5000);
    if (ready) settled = QTest::qWaitFor(ready, 30000) && settled;
    if (!settled) QTextStream(stderr) << name << ": not ready in time, saved as it stands\n";
    QTest::qWait(200); // let the last paint land: this is a picture tool, not a test
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = window->grab().save(file);
    QTextStream(stdout) << (saved ? "saved " : "could not write ") << file << " (" << window->width() << " x "
                        << window->height() << ")\n";
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    PasswordStore::setCredentialStoreEnabled(false);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    BrindleApplication app(argc, argv);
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

    AppWindowSet windows;
    bool ok = grabWindow(Windows::FtpServerForm, folder, QStringLiteral("FtpServerForm"));

    ok &= grabWindow(Windows::PortConfigForm, folder, QStringLiteral("PortConfigForm"));
    Windows::PortConfigForm->FTPRadioGroup->SetItemIndex(1);
    ok &= grabWindow(Windows::PortConfigForm, folder, QStringLiteral("PortConfigForm-manual"));
    Windows::PortConfigForm->hide();

    ok &= grabWindow(Windows::IPConfigForm, folder, QStringLiteral("IPConfigForm"));
    Windows::IPConfigForm->IPRadioGroup->SetItemIndex(1);
    ok &= grabWindow(Windows::IPConfigForm, folder, QStringLiteral("IPConfigForm-manual"));
    Windows::IPConfigForm->hide();

    for (QWidget* window : std::initializer_list<QWidget*>{Windows::AccessRightsForm, Windows::HelpForm,
                                                           Windows::AboutBox, Windows::MailWizSenderForm}) {
        ok &= grabWindow(window, folder, window->objectName());
        window->hide();
    }

    bool loaded = false;
    QObject::connect(Windows::BrowserForm->WebBrowser1, &QWebEngineView::loadFinished,
                     [&](bool) { loaded = true; });
    ok &= grabWindow(Windows::BrowserForm, folder, QStringLiteral("BrowserForm"), [&] { return loaded; });
    Windows::BrowserForm->hide();
    return ok ? 0 : 1;
}
