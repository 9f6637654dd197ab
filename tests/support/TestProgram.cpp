/*
 * Collects what static initializers register and runs GoogleTest with it. Registration stores
 * makers, not objects: Run calls them later, the application's first and the listeners' after
 * GoogleTest has read its arguments. Both sides meet in one registry, so registering after Run has
 * started its tests has no effect on them.
 */
#include "TestProgram.h"

#include <vector>

namespace TestProgram {
namespace {

// Filled by static initializers of the program's files: built on first use, before main.
struct Registry {
    ApplicationMaker application;
    std::vector<ListenerMaker> listeners;
};

Registry& Registered() {
    // Local to the function because initializers of different files run in no fixed order: a
    // namespace-scope object might not be constructed yet when the first one registers.
    static Registry registry;
    return registry;
}

} // namespace

bool SetApplication(ApplicationMaker make) {
    // One slot: a second call replaces the first maker, whereas listeners add up.
    Registered().application = std::move(make);
    return true;
}

bool AddListener(ListenerMaker make) {
    Registered().listeners.push_back(std::move(make));
    return true;
}

int Run(int& argc, char** argv) {
    const Registry& registry = Registered();
    // An empty maker selects the plain application. The object is a local of Run, so it outlives
    // the tests, and with it the event loop they turn.
    std::unique_ptr<QCoreApplication> app = registry.application
                                                ? registry.application(argc, argv)
                                                : std::make_unique<QCoreApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    for (const ListenerMaker& make : registry.listeners)
        ::testing::UnitTest::GetInstance()->listeners().Append(make());
    return RUN_ALL_TESTS();
}

} // namespace TestProgram
