// The tutorial's test program: a widget application on the offscreen platform, with the
// tutorial's pictures among its resources.
#include "TestProgram.h"

#include <QApplication>

// Outside any namespace, as the resource's own initializer is.
static void InitTutorialResources() {
    Q_INIT_RESOURCE(tutorial);
}

namespace {

std::unique_ptr<QCoreApplication> MakeTutorialApplication(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    InitTutorialResources();
    return std::make_unique<QApplication>(argc, argv);
}

[[maybe_unused]] const bool kRegistered = TestProgram::SetApplication(MakeTutorialApplication);

} // namespace
