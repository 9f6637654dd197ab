// Bounded waiting for the engine tests: runs Qt's event loop until a condition holds.
#pragma once

#include <functional>

// Runs Qt's event loop (and lets loopback peers progress) until done() is true or timeoutMs
// passes. Returns done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs Qt's event loop for whatever is pending right now (posted messages, ready sockets).
void PumpPending();
