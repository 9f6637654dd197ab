// Helpers of the fault and load tests: finding a free passive port range, reading the port of a
// PASV reply.
#pragma once

#include <string>

// The first port of `size` consecutive loopback ports that are free now; 0 when none is found.
int FreeRangeStart(int size);

// The port of a "227 Entering Passive Mode (h,h,h,h,p,p)." reply; -1 when it has none.
int PasvPortOf(const std::string& reply227);
