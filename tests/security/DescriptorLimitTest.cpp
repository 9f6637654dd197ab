// The process at its limit of open files: the server stops accepting for a moment instead of
// trying again and again, warns once, goes on serving the friend, and takes the waiting
// connections once descriptors are free again.
#include "ScriptedClient.h"
#include "SecurityFixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <sys/time.h>
#include <vector>

namespace {

int gAcceptWarnings = 0;

void CountAcceptWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg && message.contains(QLatin1String("cannot accept a connection")))
        ++gAcceptWarnings;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes every descriptor the process may still open, under a lowered soft limit; gives all back
// (and the limit) when it ends, whatever the test did meanwhile.
class DescriptorsTaken {
public:
    DescriptorsTaken() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        if (lowered.rlim_cur == RLIM_INFINITY || lowered.rlim_cur > 1024) lowered.rlim_cur = 1024;
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int i = 0; i < 1024; ++i) {
            const int fd = ::dup(0);
            if (fd < 0) break;
            taken_.push_back(fd);
        }
    }
    ~DescriptorsTaken() { GiveBack(); }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    void GiveBack() {
        for (int fd : taken_)
            ::close(fd);
        taken_.clear();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    static bool Full() {
        const int fd = ::dup(0);
        if (fd < 0) return errno == EMFILE;
        ::close(fd);
        return false;
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

using SecurityDescriptors = SecurityFixture;

TEST_F(SecurityDescriptors, AtTheLimitAcceptingPausesAndTheFriendIsStillServed) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers test whether memory is readable through a pipe of their own: with every
    // descriptor taken that test fails and they report sound objects as broken.
    GTEST_SKIP() << "needs free descriptors of its own under the sanitizers; runs in the normal build";
#endif
    server.Limits.acceptPauseMs = 200;
    const quint16 port = Start();
    auto friendly = LoggedIn(port);
    // These wait in the listener's queue: the server has not turned its event loop since.
    ScriptedClient first(port), second(port);

    gAcceptWarnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(CountAcceptWarnings);
    {
        DescriptorsTaken taken;
        ASSERT_TRUE(taken.Full());
        const double cpuBefore = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // Long enough for several pauses; a server that retried at once would use the CPU all along.
        // The loop sleeps in the system until an event comes (the test's polling wait would not).
        QEventLoop loop;
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(friendly->Command(QStringLiteral("NOOP")).left(4), QStringLiteral("200 "));
        EXPECT_EQ(friendly->Command(QStringLiteral("PWD")).left(4), QStringLiteral("257 "));
        const double cpu = CpuSeconds() - cpuBefore;
        EXPECT_LT(cpu, 0.5 * static_cast<double>(wall.elapsed()) / 1000.0) << "the accept path does not spin";
        EXPECT_EQ(server.ClientCount(), 1);
        taken.GiveBack();
    }
    EXPECT_TRUE(first.WaitFor("220 ")) << "accepted once descriptors are free";
    EXPECT_TRUE(second.WaitFor("220 "));
    qInstallMessageHandler(previous);
    EXPECT_EQ(gAcceptWarnings, 1);
}

} // namespace
