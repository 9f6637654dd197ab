// What a test program sets up around GoogleTest. Every test program runs the one main of the test
// support; one that needs more than a plain QCoreApplication, or a check after every test,
// registers it from a static initializer in one of its own files:
//     static const bool registered = TestProgram::SetApplication(MakeMyApplication);
#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace TestProgram {

// Sets up the process (environment, resources, ...) and makes the application object; argc must
// stay valid while the application lives.
using ApplicationMaker = std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)>;
using ListenerMaker = std::function<::testing::TestEventListener*()>;

// Replaces the plain QCoreApplication. Returns true (for a static initializer).
bool SetApplication(ApplicationMaker make);
// Adds a listener that GoogleTest gets before the first test (and owns). Returns true.
bool AddListener(ListenerMaker make);

// The application, GoogleTest and its listeners, then every test; the exit code of the tests.
int Run(int& argc, char** argv);

} // namespace TestProgram
