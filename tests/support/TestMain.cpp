// Entry point of every test program: the application object for the event loop (the program's
// own, when it registered one), then GoogleTest.
#include "TestProgram.h"

int main(int argc, char** argv) {
    return TestProgram::Run(argc, argv);
}
