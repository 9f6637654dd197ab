// The tests' one reading of a PASV reply and one search for free ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Where a "227 Entering Passive Mode (h,h,h,h,p,p)." reply sends the client.
struct PasvTarget {
    uint32_t address = 0; // IPv4, host order
    int port = 0;
};

// The target of a 227 reply; empty when the reply holds none.
std::optional<PasvTarget> ReadPasvReply(const std::string& reply);

// The port of a 227 reply; -1 when it has none.
int PasvPortOf(const std::string& reply);

// The first of `size` consecutive loopback ports that are free now; 0 when none is found. The
// ports lie below the system's range for outgoing connections, so no connection a test makes is
// given one of them meanwhile, and each test process starts looking at a place of its own. A place
// found stays this program's until it ends: other test programs running at the same time pass it
// over. `size` must be below 97.
int FreeRangeStart(int size);
