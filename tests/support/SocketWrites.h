// Writing to and ending a plain non-blocking socket in tests, shared by the scripted client and
// the engine tests' data connection peer.
#pragma once

#include <string_view>

// Sends every byte, turning the event loop while the network is full; false on an error or when
// the time is up first.
bool SendAll(int fd, std::string_view bytes, int timeoutMs);

// Closes abortively (SO_LINGER 0): the peer sees a reset, not a normal close. Sets fd to -1.
void ResetAndClose(int& fd);
