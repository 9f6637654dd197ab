/*
 * Limits password guessing with a token bucket shared by strangers and with growing penalties
 * recorded per address and per network. MayTry comes before a password is compared and takes a
 * token from a stranger; Failed or Succeeded then reports the result. A success makes the address
 * and its network friends, which neither need nor spend tokens.
 */
#include "GuessBudget.h"

#include "SourceNetwork.h"

#include <algorithm>

GuessBudget::GuessBudget() : tokens_(rules.burst) {}

// Tokens accrue in fractions with the time passed and never exceed burst. The first call fills the
// bucket from the rules as they stand then, not as they stood at construction.
void GuessBudget::Refill(Clock::time_point at) {
    if (!started_) {
        started_ = true;
        tokens_ = rules.burst;
        filled_ = at;
        return;
    }
    if (at <= filled_) return;
    const double minutes = std::chrono::duration<double, std::ratio<60>>(at - filled_).count();
    tokens_ = std::min(rules.burst, tokens_ + minutes * rules.perMinute);
    filled_ = at;
}

GuessBudget::Clock::time_point GuessBudget::PenaltyEnd(const std::unordered_map<std::string, Record>& records,
                                                       const std::string& key) {
    const auto it = records.find(key);
    return it == records.end() ? Clock::time_point{} : it->second.penaltyUntil;
}

bool GuessBudget::MayTry(const std::string& address, int* waitSeconds, bool* everyone) {
    const Clock::time_point at = now();
    Refill(at);
    const std::string network = SourceNetwork(address);
    const bool friendly = friendAddresses_.count(address) || friendNetworks_.count(network);
    Clock::time_point until = PenaltyEnd(addresses_, address);
    // A friend is spared the penalty its network earned, but not the one on its own address.
    if (!friendly) until = std::max(until, PenaltyEnd(networks_, network));
    bool shared = false;
    if (until <= at && !friendly && rules.burst > 0 && tokens_ < 1) {
        shared = true;
        // Time until one whole token exists: with 0.25 tokens and 0.5 per minute, 0.75 / 0.5 gives
        // 1.5 minutes, reported as 90 seconds.
        const double minutes = (1 - tokens_) / std::max(rules.perMinute, 1e-9);
        until = at + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double, std::ratio<60>>(minutes));
    }
    if (until > at) {
        ++refused_;
        if (waitSeconds)
            *waitSeconds = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(until - at).count());
        if (everyone) *everyone = shared;
        return false;
    }
    ++compared_;
    if (!friendly && rules.burst > 0) tokens_ -= 1; // given back when the password is right
    return true;
}

void GuessBudget::Fail(std::unordered_map<std::string, Record>& records, const std::string& key, int free,
                       Clock::time_point at) {
    // Must run before the reference below is taken, since it may erase entries.
    Forget(records, at);
    Record& r = records[key];
    if (r.failures > 0 && r.penaltyUntil <= at && at - r.last >= rules.forgetAfter)
        r.failures = 0; // quiet: forgiven
    r.failures += 1;
    r.last = at;
    const int over = r.failures - free;
    if (over <= 0) return;
    auto penalty = rules.firstPenalty;
    // With free = 3, the fourth failure earns firstPenalty, the fifth twice that, the sixth four
    // times, up to longestPenalty.
    for (int i = 1; i < over && penalty < rules.longestPenalty; ++i)
        penalty *= 2;
    r.penaltyUntil = at + std::min(penalty, rules.longestPenalty);
}

void GuessBudget::Forget(std::unordered_map<std::string, Record>& records, Clock::time_point at) {
    if (records.size() < rules.records) return;
    // Full: the quiet ones go first; if none is quiet, the one idle longest.
    std::erase_if(records, [&](const auto& item) {
        return item.second.penaltyUntil <= at && at - item.second.last >= rules.forgetAfter;
    });
    if (records.size() < rules.records) return;
    auto oldest = std::min_element(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a.second.last < b.second.last;
    });
    records.erase(oldest);
}

// The token MayTry took stays spent.
void GuessBudget::Failed(const std::string& address) {
    const Clock::time_point at = now();
    Fail(addresses_, address, rules.freePerAddress, at);
    Fail(networks_, SourceNetwork(address), rules.freePerNetwork, at);
}

void GuessBudget::Succeeded(const std::string& address) {
    const std::string network = SourceNetwork(address);
    // Tested before the inserts below, because only a stranger paid a token in MayTry.
    if (!friendAddresses_.count(address) && !friendNetworks_.count(network) && rules.burst > 0)
        tokens_ = std::min(rules.burst, tokens_ + 1); // the friend's own try costs nothing
    // The network's failures stay on record.
    addresses_.erase(address);
    if (friendAddresses_.size() < rules.records) friendAddresses_.insert(address);
    if (friendNetworks_.size() < rules.records) friendNetworks_.insert(network);
}
