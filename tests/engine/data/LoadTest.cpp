// Load: a hundred clients logged in at once, each listing and downloading, a stream of short
// sessions beside them, and a probe that measures how quickly a NOOP is answered meanwhile.
//
// The server runs on this thread's event loop; the clients run on threads of their own with plain
// blocking sockets (every receive bounded by a timeout), so they never need the event loop.
#include "EventPump.h"
#include "FtpTestServer.h"
#include "OpenDescriptors.h"
#include "PassivePorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kClients = 100;
// Has to divide kClients evenly: each worker takes 100 / 4 = 25 connections, and with a remainder
// the login count would never reach kClients.
constexpr int kWorkers = 4;
constexpr int kShortSessions = 200;
constexpr int kIoTimeoutSeconds = 30;

// Makes 256 KiB of pseudo-random bytes, the same on every run. Lost, doubled or swapped blocks
// change such data, where a run of one letter would hide a swap.
std::string Payload() {
    std::string s(256 << 10, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of this kind of generator repeat after a
        // short period.
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// A blocking loopback connection for a client thread.
class BlockingConn {
public:
    ~BlockingConn() { Close(); }
    bool Connect(int port) {
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FFd < 0) return false;
        timeval tv{kIoTimeoutSeconds, 0};
        // Bounds each single receive, not a whole transfer. The send timeout set next also bounds
        // connect on Linux, so no client thread can hang for good.
        setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(FFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(FFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    bool Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            // send may accept only a part, so the loop carries on from done. MSG_NOSIGNAL turns
            // writing to a closed peer into an error; the signal would otherwise end the whole
            // test process.
            ssize_t n = ::send(FFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // The next line without CR LF; "<closed>" at the end or on a timeout.
    std::string ReadLine() {
        for (;;) {
            auto pos = FIn.find('\n');
            if (pos != std::string::npos) {
                std::string line = FIn.substr(0, pos);
                // One receive can bring several lines; what follows this one stays in FIn for the
                // next call.
                FIn.erase(0, pos + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            char buf[4096];
            ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
            if (n <= 0) return "<closed>";
            FIn.append(buf, static_cast<size_t>(n));
        }
    }
    // The texts in angle brackets match no expected reply, so a broken connection shows up as an
    // ordinary mismatch in Expect.
    std::string Cmd(const std::string& line) { return Send(line + "\r\n") ? ReadLine() : "<send failed>"; }
    // Everything until the peer closes; false on a timeout or an error.
    bool ReadAll(std::string& out) {
        // Reads straight from the socket and ignores FIn, so it suits a connection on which
        // ReadLine has not been used, such as a data connection.
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
            if (n == 0) return true;
            if (n < 0) return false;
            out.append(buf, static_cast<size_t>(n));
        }
    }
    void Close() {
        if (FFd >= 0) ::close(FFd);
        // Resetting the descriptor makes a second Close harmless, as when the destructor runs
        // after an explicit call.
        FFd = -1;
    }

private:
    int FFd = -1;
    std::string FIn;
};

// Collects what went wrong on the client threads.
struct Failures {
    std::mutex m;
    std::vector<std::string> list;
    std::atomic<int> count{0};
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> lock(m);
        list.push_back(what);
        ++count;
    }
};

// Returns whether the reply matched, so callers can chain steps with && and stop at the first
// mismatch, before later replies are read out of step.
bool Expect(Failures& f, const std::string& got, const std::string& want, const std::string& where) {
    if (got == want) return true;
    f.Add(where + ": got '" + got + "', expected '" + want + "'");
    return false;
}

bool LogIn(BlockingConn& c, int port, const std::string& user, Failures& f) {
    if (!c.Connect(port)) {
        f.Add(user + ": no connection");
        return false;
    }
    return Expect(f, c.ReadLine(), "220 FTP Server ready.", user) &&
           Expect(f, c.Cmd("USER " + user), "331 Password required for " + user + ".", user) &&
           Expect(f, c.Cmd("PASS secret"), "230 User " + user + " logged in.", user);
}

// PASV, the command, its data until the server closes, and the closing reply.
bool PassiveTransfer(BlockingConn& c, const std::string& command, const std::string& first, std::string& data,
                     Failures& f, const std::string& who) {
    std::string reply = c.Cmd("PASV");
    int port = PasvPortOf(reply);
    if (port <= 0) {
        f.Add(who + ": " + reply);
        return false;
    }
    // Connected before the command is sent, so the data connection is already there when the
    // server starts the transfer. It closes by itself on every return.
    BlockingConn d;
    if (!d.Connect(port)) {
        f.Add(who + ": no data connection");
        return false;
    }
    if (!Expect(f, c.Cmd(command), first, who + " " + command)) return false;
    // The data is drained before the closing reply is read. Waiting for 226 first could stall, as
    // the server may be unable to finish sending while nobody reads.
    if (!d.ReadAll(data)) {
        f.Add(who + ": data of " + command + " did not end");
        return false;
    }
    return Expect(f, c.ReadLine(), "226 File sent ok", who + " " + command);
}

// Resident memory of this process, which holds both the server and the clients. It is only
// printed, and -1 stands for a status without that entry.
long VmRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST(Load, HundredClientsListAndDownloadWhileShortSessionsComeAndGo) {
    FtpTestServer srv;
    srv.Server().Limits.maxClientsPerAddress = 0; // every client comes from 127.0.0.1
    srv.Start();
    const int port = srv.Port();
    const std::string payload = Payload();
    {
        std::ofstream(srv.HomeNative() + "/payload", std::ios::binary) << payload;
        for (int i = 0; i < 20; ++i)
            std::ofstream(srv.HomeNative() + "/file" + std::to_string(i)) << std::string(4096, 'f');
    }
    const int fdsBefore = OpenFdCount();
    const long rssBefore = VmRssKb();
    const auto began = std::chrono::steady_clock::now();

    Failures failures;
    std::atomic<int> loggedIn{0};
    std::atomic<bool> go{false};
    std::mutex goMutex;
    std::condition_variable goChanged;
    auto startTransfers = [&] {
        std::lock_guard<std::mutex> lock(goMutex);
        go = true;
        goChanged.notify_all();
    };
    std::atomic<int> workersDone{0};
    std::atomic<int> transfers{0};
    std::atomic<bool> stopProbe{false};
    std::atomic<bool> probeDone{false};
    std::atomic<int> sessionsDone{0};
    std::vector<double> latenciesMs;

    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            std::vector<BlockingConn> conns(kClients / kWorkers);
            bool ok = true;
            for (size_t i = 0; i < conns.size() && ok; ++i) {
                ok = LogIn(conns[i], port, "load" + std::to_string(w) + "_" + std::to_string(i), failures);
                if (ok) ++loggedIn;
            }
            // All hundred are logged in before anyone transfers.
            {
                std::unique_lock<std::mutex> lock(goMutex);
                goChanged.wait_for(lock, std::chrono::seconds(60), [&] { return go.load(); });
            }
            for (size_t i = 0; i < conns.size() && ok; ++i) {
                std::string who = "load" + std::to_string(w) + "_" + std::to_string(i);
                std::string listing, file;
                ok = PassiveTransfer(conns[i], "LIST", "150 Opening data connection for directory list.",
                                     listing, failures, who) &&
                     PassiveTransfer(conns[i], "RETR payload", "150 Opening data connection for payload.",
                                     file, failures, who);
                if (ok && listing.find(" payload\r\n") == std::string::npos) {
                    failures.Add(who + ": listing without the payload");
                    ok = false;
                }
                if (ok && file != payload) {
                    failures.Add(who + ": payload arrived changed (" + std::to_string(file.size()) +
                                 " bytes)");
                    ok = false;
                }
                if (ok) ++transfers;
            }
            for (size_t i = 0; i < conns.size(); ++i) {
                if (ok && i % 2 == 0) Expect(failures, conns[i].Cmd("QUIT"), "221 Goodbye.", "QUIT");
                conns[i].Close();
            }
            ++workersDone;
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kShortSessions; ++i) {
            BlockingConn c;
            std::string who = "short" + std::to_string(i);
            if (!LogIn(c, port, who, failures)) return;
            if (!Expect(failures, c.Cmd("NOOP"), "200 Ok. Parameter was ''.", who)) return;
            if (i % 3 != 0 && !Expect(failures, c.Cmd("QUIT"), "221 Goodbye.", who)) return;
            ++sessionsDone;
        }
    });
    threads.emplace_back([&] {
        BlockingConn c;
        if (LogIn(c, port, "probe", failures)) {
            while (!stopProbe) {
                auto t0 = std::chrono::steady_clock::now();
                if (!Expect(failures, c.Cmd("NOOP"), "200 Ok. Parameter was ''.", "probe")) break;
                latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
            c.Cmd("QUIT");
        }
        probeDone = true;
    });

    EXPECT_TRUE(PumpUntil([&] { return loggedIn == kClients || failures.count > 0; }, 60000));
    const int atOnce = srv.Server().ClientCount();
    EXPECT_GE(atOnce, kClients) << "the hundred are connected together";
    startTransfers();
    EXPECT_TRUE(PumpUntil([&] { return workersDone == kWorkers && sessionsDone == kShortSessions; }, 120000));
    stopProbe = true;
    EXPECT_TRUE(PumpUntil([&] { return probeDone.load(); }, 60000));
    // The threads end on their own (their sockets time out) should the server stop answering.
    stopProbe = true;
    startTransfers();
    bool joined = PumpUntil([&] { return probeDone && workersDone == kWorkers; }, 90000);
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(joined);
    for (const auto& f : failures.list)
        ADD_FAILURE() << f;

    EXPECT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 0; })) << "every client is released";
    int fdsAfter = -1;
    EXPECT_TRUE(PumpUntil([&] { return (fdsAfter = OpenFdCount()) == fdsBefore; }))
        << fdsAfter << " descriptors open after the load, " << fdsBefore << " before";

    std::sort(latenciesMs.begin(), latenciesMs.end());
    ASSERT_FALSE(latenciesMs.empty());
    double median = latenciesMs[latenciesMs.size() / 2];
    double p99 = latenciesMs[latenciesMs.size() * 99 / 100];
    double worst = latenciesMs.back();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("[load] %d clients logged in at once (server count %d), %d list+download pairs, %d short "
                "sessions, %.1f s\n",
                loggedIn.load(), atOnce, transfers.load(), sessionsDone.load(), seconds);
    std::printf("[load] NOOP under load: %zu probes, median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
                latenciesMs.size(), median, p99, worst);
    std::printf("[load] open descriptors %d before, %d after; live clients after: %d; VmRSS %ld kB before, "
                "%ld kB after\n",
                fdsBefore, fdsAfter, srv.Server().ClientCount(), rssBefore, VmRssKb());
    RecordProperty("noop_worst_ms", std::to_string(worst));
    EXPECT_EQ(transfers, kClients);
    EXPECT_LT(worst, 10000.0) << "a NOOP waited more than ten seconds";
}

} // namespace
