// What every console test program sets up: windows on the offscreen platform, settings in a
// temporary folder (never the user's own), no credential store (the key goes to the key file), and
// no router: a started server asks none (tests that need one hand in a fake), and no certificate
// authority: the public one's directory is a closed port on this computer.
#include "FakeRouter.h"
#include "OpenDescriptors.h"
#include "TestProgram.h"
#include "core/AutomaticCertificate.h"
#include "core/PasswordStore.h"
#include "ui/BrindleApplication.h"

#include <QTemporaryDir>

namespace {

std::unique_ptr<QCoreApplication> MakeConsoleApplication(int& argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine's sandbox cannot start as root or in most containers.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    static QTemporaryDir configHome; // removed at exit, after the application
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    PasswordStore::setCredentialStoreEnabled(false);
    PortMapper::SetRouterFinder(NoRouterFinder());
    AcmeDirectory::SetProduction(QStringLiteral("https://127.0.0.1:1/directory"));

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto application = std::make_unique<BrindleApplication>(argc, argv);
    // Qt opens a wake-up descriptor for each thread it starts, when it first needs the thread,
    // and the icon theme's cache when it first looks for an icon, and keeps both: the descriptor
    // check counts everything else a window test leaves open.
    IgnoreDescriptorsLike("anon_inode:[eventfd]");
    IgnoreDescriptorsLike("/usr/share/icons/hicolor/icon-theme.cache");
    return application;
}

[[maybe_unused]] const bool kRegistered = TestProgram::SetApplication(MakeConsoleApplication);

} // namespace
