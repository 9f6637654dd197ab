// Bounded waiting for tests that run the server (or windows) in the test's own thread: turns Qt's
// event loop until a condition holds.
#pragma once

#include <functional>

// Runs Qt's event loop (posted messages, ready sockets, deferred deletions) and lets loopback
// peers progress until done() is true or timeoutMs passes. Returns done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs Qt's event loop until it has handled what was pending when called: every socket that was
// ready and what its handlers posted. Waits for an event, not for a time.
void PumpPending();
