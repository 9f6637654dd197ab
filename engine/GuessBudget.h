// How many wrong passwords the server lets strangers try. A password is compared only when the
// budget allows it; otherwise the attempt is answered without being looked at, so a stranger
// learns nothing from it, however many connections or addresses it uses:
// - a bucket of guesses shared by every address: it holds `burst` and fills by `perMinute`;
// - a penalty per address and per network (SourceNetwork.h) that starts once it has used its
//   free failures and doubles with each further failure, up to a ceiling, and is forgotten after
//   a quiet time.
// Addresses and networks that logged in with the right password during this run are the friend's:
// they never wait for the shared bucket or for their network's penalty, so strangers who drain
// the bucket do not slow the friend. Only their own address's penalty applies to them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

class GuessBudget {
public:
    using Clock = std::chrono::steady_clock;

    struct Rules {
        double burst = 10;                         // guesses the shared bucket holds (0: no bucket)
        double perMinute = 6;                      // guesses it gains a minute
        int freePerAddress = 10;                   // failures of one address before its penalty
        int freePerNetwork = 30;                   // failures of one network before its penalty
        std::chrono::seconds firstPenalty{30};     // the first penalty; each failure doubles it
        std::chrono::seconds longestPenalty{3600}; // the ceiling
        std::chrono::seconds forgetAfter{3600};    // a record without failures this long is dropped
        size_t records = 4096;                     // addresses and networks remembered at most
    };

    GuessBudget();

    Rules rules;
    // The clock every decision reads (tests let time pass without waiting).
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // Whether a password from `address` may be compared now; when not, *waitSeconds tells how
    // long the address (or everyone) should wait and *everyone whether the shared bucket is empty.
    bool MayTry(const std::string& address, int* waitSeconds, bool* everyone);
    // The outcome of a compared password.
    void Failed(const std::string& address);
    void Succeeded(const std::string& address);

    // Guesses compared and refused since the start, for the log and the tests.
    long long Compared() const { return compared_; }
    long long Refused() const { return refused_; }

private:
    struct Record {
        int failures = 0;
        Clock::time_point last{};
        Clock::time_point penaltyUntil{};
    };
    void Refill(Clock::time_point at);
    void Fail(std::unordered_map<std::string, Record>& records, const std::string& key, int free,
              Clock::time_point at);
    static Clock::time_point PenaltyEnd(const std::unordered_map<std::string, Record>& records,
                                        const std::string& key);
    void Forget(std::unordered_map<std::string, Record>& records, Clock::time_point at);

    double tokens_;
    Clock::time_point filled_{};
    bool started_ = false;
    std::unordered_map<std::string, Record> addresses_;
    std::unordered_map<std::string, Record> networks_;
    std::unordered_set<std::string> friendAddresses_;
    std::unordered_set<std::string> friendNetworks_;
    long long compared_ = 0;
    long long refused_ = 0;
};
