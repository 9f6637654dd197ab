// The two books the server keeps on strangers, alone: which connection that has not logged in
// makes room for a newcomer, and when a password may be compared at all.
#include "GuessBudget.h"
#include "LoginPool.h"
#include "SourceNetwork.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SourceNetwork, IsTheSlash24OrSlash64) {
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.77", "192.0.2.0/24"},
        {"10.1.2.3", "10.1.2.0/24"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"::1", "::/64"},
        {"not an address", "not an address"},
    };
    for (const auto& [address, network] : cases)
        EXPECT_EQ(SourceNetwork(address), network) << address;
}

// Stand-ins for connections: the pool compares them by identity only.
TFtpCtrlSocket* Conn(int i) {
    return reinterpret_cast<TFtpCtrlSocket*>(static_cast<uintptr_t>(0x1000 + 16 * i));
}

TEST(LoginPool, TheOldestOfTheFullestPlaceMakesRoom) {
    const LoginPool::Bounds bounds{4, 3, 2};
    struct Case {
        const char* name;
        std::vector<std::string> present; // in arrival order
        std::string newcomer;
        int victim; // index into present, -1: room
    } const cases[] = {
        {"room", {"10.0.0.1", "10.0.1.1"}, "10.0.2.1", -1},
        {"the address is full", {"10.0.0.1", "10.0.1.1", "10.0.1.1"}, "10.0.1.1", 1},
        {"the network is full", {"10.0.1.1", "10.0.0.1", "10.0.0.2", "10.0.0.3"}, "10.0.0.4", 1},
        {"the pool is full: the heaviest network pays",
         {"10.0.5.1", "10.0.0.1", "10.0.0.2", "10.0.6.1"},
         "10.0.7.1",
         1},
        {"the pool is full of single networks: the oldest",
         {"10.0.1.1", "10.0.2.1", "10.0.3.1", "10.0.4.1"},
         "10.0.5.1",
         0},
        {"IPv6 addresses of one /64 are one network",
         {"2001:db8::1", "2001:db8::2", "2001:db8::3"},
         "2001:db8::4",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoginPool pool;
        for (size_t i = 0; i < c.present.size(); ++i)
            pool.Add(Conn(static_cast<int>(i)), c.present[i]);
        EXPECT_EQ(pool.Victim(c.newcomer, bounds), c.victim < 0 ? nullptr : Conn(c.victim));
    }
    // A connection that logs in leaves the pool and frees its place.
    LoginPool pool;
    pool.Add(Conn(0), "10.0.0.1");
    pool.Add(Conn(1), "10.0.0.1");
    pool.Remove(Conn(0));
    EXPECT_FALSE(pool.Holds(Conn(0)));
    EXPECT_EQ(pool.Victim("10.0.0.1", bounds), nullptr);
    EXPECT_EQ(pool.Count(), 1);
}

TEST(GuessBudget, AnAddressThatKeepsGuessingWaitsLongerEachTime) {
    GuessBudget budget;
    budget.rules.burst = 0; // the address's own penalty alone
    budget.rules.freePerAddress = 2;
    budget.rules.freePerNetwork = 1000;
    GuessBudget::Clock::time_point now{};
    budget.now = [&] { return now; };
    int wait = 0;
    bool everyone = true;
    // Two free failures, then 30 s, 60 s, 120 s, ...: the address waits out each penalty in turn.
    for (int expected : {0, 0, 30, 60, 120, 240}) {
        ASSERT_TRUE(budget.MayTry("192.0.2.1", &wait, &everyone));
        budget.Failed("192.0.2.1");
        if (expected == 0) continue;
        EXPECT_FALSE(budget.MayTry("192.0.2.1", &wait, &everyone));
        EXPECT_EQ(wait, expected);
        EXPECT_FALSE(everyone);
        EXPECT_TRUE(budget.MayTry("192.0.2.9", &wait, &everyone))
            << "another address of the network is not held";
        now += std::chrono::seconds(expected);
    }
    // The right password forgives the address.
    budget.Succeeded("192.0.2.1");
    EXPECT_TRUE(budget.MayTry("192.0.2.1", &wait, &everyone));
}

TEST(GuessBudget, TheSharedBucketHoldsEveryNewAddressButNotTheFriends) {
    GuessBudget budget;
    budget.rules.burst = 3;
    budget.rules.perMinute = 6;
    GuessBudget::Clock::time_point now{};
    budget.now = [&] { return now; };
    int wait = 0;
    bool everyone = false;
    ASSERT_TRUE(budget.MayTry("198.51.100.7", nullptr, nullptr));
    budget.Succeeded("198.51.100.7"); // the friend's address, and its try cost nothing
    for (int i = 0; i < 3; ++i) {
        const std::string stranger = "203.0." + std::to_string(i) + ".1";
        ASSERT_TRUE(budget.MayTry(stranger, nullptr, nullptr)) << i;
        budget.Failed(stranger);
    }
    EXPECT_FALSE(budget.MayTry("203.0.9.1", &wait, &everyone));
    EXPECT_TRUE(everyone);
    EXPECT_EQ(wait, 10);
    EXPECT_TRUE(budget.MayTry("198.51.100.7", nullptr, nullptr)) << "the friend's address";
    EXPECT_TRUE(budget.MayTry("198.51.100.99", nullptr, nullptr)) << "the friend's network";
    now += std::chrono::seconds(10);
    EXPECT_TRUE(budget.MayTry("203.0.9.1", nullptr, nullptr)) << "one more after ten seconds";
    EXPECT_FALSE(budget.MayTry("203.0.10.1", nullptr, nullptr));
}

} // namespace
