// Strangers from many addresses cannot keep the friend out: connections that never log in draw
// from a pool of their own and make room for newcomers, the client limit counts logged-in friends
// only, and wrong passwords from a hundred addresses stay within one budget while the friend's
// right password is answered at once.
#include "GuessBudget.h"
#include "SecurityFixture.h"

#include <QRegularExpression>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

uint32_t Ipv4(const std::string& text) {
    in_addr a{};
    ::inet_pton(AF_INET, text.c_str(), &a);
    return ntohl(a.s_addr);
}

// Strangers that connect from their addresses as fast as the event loop lets them, never log in,
// and connect again whenever the server closes one of theirs.
class Churn {
public:
    Churn(quint16 port, std::vector<uint32_t> sources, int perTick)
        : port_(port), sources_(std::move(sources)) {
        QObject::connect(&timer_, &QTimer::timeout, [this, perTick] { Tick(perTick); });
        timer_.start(0);
    }
    ~Churn() {
        for (int fd : open_)
            ::close(fd);
    }
    int closedByServer = 0;
    int opened = 0;

private:
    void Tick(int perTick) {
        for (int i = 0; i < perTick; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(sources_[next_++ % sources_.size()]);
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
            sockaddr_in target{};
            target.sin_family = AF_INET;
            target.sin_port = htons(port_);
            target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
            open_.push_back(fd);
            ++opened;
        }
        // Those the server closed are replaced on the next turns; the rest are held (at most a
        // bounded number, the oldest let go first).
        for (auto it = open_.begin(); it != open_.end();) {
            char buf[512];
            ssize_t n;
            while ((n = ::recv(*it, buf, sizeof buf, 0)) > 0) {
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINPROGRESS &&
                           errno != ENOTCONN)) {
                ::close(*it);
                it = open_.erase(it);
                ++closedByServer;
            } else {
                ++it;
            }
        }
        while (open_.size() > 400) {
            ::close(open_.front());
            open_.pop_front();
        }
    }
    quint16 port_;
    std::vector<uint32_t> sources_;
    size_t next_ = 0;
    std::deque<int> open_;
    QTimer timer_;
};

using SecurityStrangerSlots = SecurityFixture;

TEST_F(SecurityStrangerSlots, TheFriendGetsInWhileAHundredAddressesChurn) {
    server.MaxClients = 3;             // the window's default
    server.Limits.maxNotLoggedIn = 64; // a small pool, so that the strangers below fill it soon
    server.Limits.maxNotLoggedInPerNetwork = 16;
    // A queue of waiting connections as deep as the system allows: the strangers below come as
    // fast as the server takes them, and a short queue would turn away the friend's connection
    // before the server ever sees it.
    server.ServerSocket->SetListenBacklog(SOMAXCONN);
    const quint16 port = Start();
    struct Variant {
        const char* name;
        std::vector<uint32_t> strangers;
        std::string friendAddress;
    } variants[2] = {{"100 addresses of one /24", {}, "127.0.9.1"},
                     {"100 addresses of 100 networks", {}, "127.0.0.1"}};
    for (uint32_t i = 0; i < 100; ++i) {
        variants[0].strangers.push_back(Ipv4("127.0.0.2") + i);
        variants[1].strangers.push_back(Ipv4("127.1.0.2") + (i << 8));
    }
    auto stay = LoggedIn(port); // a friend already in: the limit has room for two more
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        Churn churn(port, v.strangers, 1);
        ASSERT_TRUE(PumpUntil([&] { return churn.closedByServer > 200; }, 30000))
            << "the strangers fill the pool and are dropped: " << churn.closedByServer;
        int admitted = 0;
        constexpr int kTries = 20;
        for (int i = 0; i < kTries; ++i) {
            ScriptedClient friendly;
            ASSERT_TRUE(friendly.Bind(v.friendAddress));
            if (!friendly.ConnectGreeted(port)) continue;
            if (friendly.LoginReply(QStringLiteral("ann"), password).startsWith(QLatin1String("230 ")))
                ++admitted;
            friendly.Command(QStringLiteral("QUIT"));
        }
        EXPECT_EQ(admitted, kTries) << "strangers dropped meanwhile: " << churn.closedByServer;
        EXPECT_LE(server.ClientCount() - 1, server.Limits.maxNotLoggedIn + 2)
            << "the strangers hold the pool, no more";
    }
    EXPECT_EQ(stay->Command(QStringLiteral("NOOP")), "200 Ok. Parameter was ''.");

    // Hundreds of strangers turned away, and the log says so once; the status says so until a
    // period passes without any.
    const QStringList notices = Log().filter(QStringLiteral("! Strangers are being turned away"));
    EXPECT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
    EXPECT_TRUE(countText.endsWith(QStringLiteral(", strangers turned away"))) << countText.toStdString();
    core->strangerNotice().EndPeriod();
    EXPECT_EQ(
        Log()
            .filter(QRegularExpression(QStringLiteral("! \\d+ more strangers turned away in the last 60 "
                                                      "seconds \\(the last from 127\\.1\\.")))
            .size(),
        1);
    core->strangerNotice().EndPeriod();
    EXPECT_FALSE(countText.contains(QStringLiteral("strangers"))) << countText.toStdString();
}

TEST_F(SecurityStrangerSlots, AHundredAddressesGuessWithinTheBudgetAndTheFriendIsAnsweredAtOnce) {
    server.Limits.loginFailureDelayMs = 0; // each wrong password answered at once: only the budget holds them
    GuessBudget::Clock::time_point now = GuessBudget::Clock::now();
    server.Guesses->now = [&] { return now; };
    const GuessBudget::Rules rules = server.Guesses->rules;
    const quint16 port = Start();
    auto login = [&](const std::string& from, const QString& word) {
        ScriptedClient client;
        EXPECT_TRUE(client.Bind(from));
        if (!client.ConnectGreeted(port)) return QStringLiteral("<no greeting>");
        return client.LoginReply(QStringLiteral("ann"), word);
    };
    ASSERT_EQ(login("127.0.0.1", password).left(4), "230 ") << "the friend, before the strangers come";

    struct Variant {
        const char* name;
        uint32_t first;
        uint32_t step;
    } const variants[] = {{"100 networks", Ipv4("127.2.0.2"), 1u << 8}, {"one /24", Ipv4("127.3.0.2"), 1}};
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        const long long comparedBefore = server.Guesses->Compared();
        int wrong = 0, refused = 0, friendAdmitted = 0;
        // One simulated minute: every five seconds each of the hundred addresses guesses once and
        // the friend logs in.
        constexpr int kRounds = 12;
        for (int round = 0; round < kRounds; ++round) {
            for (uint32_t i = 0; i < 100; ++i) {
                in_addr a{htonl(v.first + i * v.step)};
                const QString reply = login(inet_ntoa(a), QStringLiteral("guess%1").arg(round));
                if (reply == QLatin1String("530 Login incorrect.")) ++wrong;
                if (reply.startsWith(QLatin1String("421 Too many wrong passwords"))) ++refused;
            }
            if (login("127.0.0.1", password).startsWith(QLatin1String("230 "))) ++friendAdmitted;
            now += std::chrono::seconds(5);
        }
        const long long compared = server.Guesses->Compared() - comparedBefore - kRounds; // less the friend's
        std::printf("%s: %d wrong passwords compared in a minute out of %d guesses, %d refused unread\n",
                    v.name, wrong, kRounds * 100, refused);
        EXPECT_EQ(compared, wrong);
        EXPECT_LE(wrong, rules.burst + rules.perMinute) << "a few a minute, however many addresses";
        EXPECT_EQ(wrong + refused, kRounds * 100);
        EXPECT_EQ(friendAdmitted, kRounds) << "the friend's address is never held up by the strangers";
        now += std::chrono::minutes(10); // the bucket fills again
    }
    // A friend on an address never seen before shares the strangers' budget: while they drain it,
    // the login is refused with a plain reply, and succeeds once the budget has room again.
    for (int i = 0; i < 100; ++i) {
        in_addr a{htonl(Ipv4("127.4.0.2") + (static_cast<uint32_t>(i) << 8))};
        login(inet_ntoa(a), QStringLiteral("drain"));
    }
    EXPECT_TRUE(login("127.5.0.1", password)
                    .startsWith(QLatin1String("421 Too many wrong passwords lately: try again in ")));
    now += std::chrono::minutes(1);
    EXPECT_EQ(login("127.5.0.1", password).left(4), "230 ");
}

} // namespace
