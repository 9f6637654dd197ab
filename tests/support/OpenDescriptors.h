// The process's open file descriptors, as /proc/self/fd lists them.
#pragma once

#include <map>
#include <string>

// Number of open file descriptors of this process.
int OpenFdCount();

// Every open descriptor and what it refers to ("socket:[1234]", a path, ...).
std::map<int, std::string> OpenFds();

// For a program whose toolkit opens descriptors of one kind lazily and keeps them for the whole
// run (Qt's wake-up eventfd of each thread it starts): descriptors whose target is `target` are
// not counted by the descriptor check. Call before the first test (from the program's set-up).
void IgnoreDescriptorsLike(const std::string& target);
bool IsIgnoredDescriptor(const std::string& target);
