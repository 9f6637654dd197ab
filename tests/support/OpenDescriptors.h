// The process's open file descriptors, as /proc/self/fd lists them.
#pragma once

#include <map>
#include <string>

// Number of open file descriptors of this process.
int OpenFdCount();

// Every open descriptor and what it refers to ("socket:[1234]", a path, ...).
std::map<int, std::string> OpenFds();
