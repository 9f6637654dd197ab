/*
 * Waiting listeners sit in a list in order of arrival, watched by one single-shot timer. Keep adds
 * at the back, Take hands a handle and its ownership to the caller, and CloseExpired sweeps out
 * the old ones and sets the timer for the next. There is no lock, so calls belong on the thread
 * that runs the timer.
 */
#include "ListenerPark.h"

#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kKeptFor{1000};

} // namespace

ListenerPark::ListenerPark() {
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, [this] { CloseExpired(); });
}

ListenerPark::~ListenerPark() {
    CloseAll();
}

void ListenerPark::Keep(int handle, const SocketAddress& address, int backlog) {
    kept_.push_back({handle, address, backlog, std::chrono::steady_clock::now()});
    // A running timer was set for an earlier entry, so it fires no later than this one needs.
    if (!expiry_.isActive()) expiry_.start(kKeptFor);
}

int ListenerPark::Take(const SocketAddress& address, int backlog) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->address != address) continue;
        const int handle = it->handle;
        const int keptBacklog = it->backlog;
        kept_.erase(it);
        // Whoever connected while the listener waited came for an earlier transfer, or for none.
        for (int i = 0; i < 1024; ++i) {
            // The handle must be non-blocking: the loop relies on accept4 failing at once when
            // nothing waits.
            const int stray = ::accept4(handle, nullptr, nullptr, SOCK_CLOEXEC);
            if (stray < 0) break;
            ::close(stray);
        }
        if (backlog != keptBacklog) ::listen(handle, backlog);
        return handle;
    }
    return -1;
}

void ListenerPark::CloseAll() {
    for (const Kept& k : kept_)
        ::close(k.handle);
    kept_.clear();
    expiry_.stop();
}

void ListenerPark::CloseExpired() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(kept_, [now](const Kept& k) {
        if (now - k.since < kKeptFor) return false;
        ::close(k.handle);
        return true;
    });
    // The front entry is the oldest left: with entries kept at 0 and 400 ms, the sweep at 1000 ms
    // closes the first and waits 400 ms for the second.
    if (!kept_.empty()) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(kKeptFor - (now - kept_.front().since));
        expiry_.start(std::max(wait, std::chrono::milliseconds(1)));
    }
}
