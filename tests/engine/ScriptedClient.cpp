/*
 * Drives one TCP connection from the thread that also runs the server, so no call here may block
 * in the kernel. The socket is non-blocking, and the waits go through PumpUntil, which keeps the
 * server working between polls. Received bytes collect in FIn, and the line readers cut lines from
 * its front, so a reply that comes in pieces or together with the next one is still split
 * correctly. FClosed records the end of the stream; Connect clears both for a new connection.
 */
#include "ScriptedClient.h"

#include "EventPump.h"
#include "SocketAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

ScriptedClient::~ScriptedClient() {
    Close();
}

void ScriptedClient::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

void ScriptedClient::Reset() {
    if (FFd < 0) return;
    // Linger on with zero seconds makes close() drop unsent data and send a reset. It has to be
    // set before Close(), which gives up the handle.
    linger l{1, 0};
    setsockopt(FFd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
}

bool ScriptedClient::Connect(int port, int rcvBuf, const std::string& host) {
    Close();
    FIn.clear();
    FClosed = false;
    const auto target = TSocketAddress::FromNumeric(host, static_cast<uint16_t>(port));
    if (!target) return false;
    FFd = ::socket(target->Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FFd < 0) return false;
    if (rcvBuf > 0) setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf);
    // A non-blocking connect normally returns EINPROGRESS; the handshake finishes while the pump
    // below runs.
    if (::connect(FFd, target->Raw(), target->RawSize()) < 0 && errno != EINPROGRESS) return false;
    return PumpUntil([&] {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(FFd, SOL_SOCKET, SO_ERROR, &err, &len);
        sockaddr_storage peer{};
        socklen_t plen = sizeof peer;
        // getpeername fails until the handshake is complete, so no error alone does not yet mean
        // connected.
        return err == 0 && getpeername(FFd, reinterpret_cast<sockaddr*>(&peer), &plen) == 0;
    });
}

void ScriptedClient::SendRaw(const std::string& bytes) {
    // Lives outside the lambda, so a later poll resumes after the bytes already sent.
    size_t done = 0;
    PumpUntil(
        [&] {
            while (done < bytes.size()) {
                ssize_t n = ::send(FFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                // A full send buffer returns false, which lets the server run and drain it before
                // the next try.
                if (n <= 0) return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK; // give up on errors
                done += static_cast<size_t>(n);
            }
            return true;
        },
        20000);
}

bool ScriptedClient::FillOnce() {
    if (FClosed) return false;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
        if (n > 0) {
            FIn.append(buf, static_cast<size_t>(n));
            continue;
        }
        // errno is looked at only when n is negative; zero is the orderly end of the stream. Bytes
        // read before it stay in FIn.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) FClosed = true;
        return !FClosed;
    }
}

std::string ScriptedClient::ReadLine(int timeoutMs) {
    size_t pos = std::string::npos;
    PumpUntil(
        [&] {
            FillOnce();
            pos = FIn.find('\n');
            return pos != std::string::npos || FClosed;
        },
        timeoutMs);
    // A complete line wins over a closed connection. An unfinished line stays in FIn for the next
    // call.
    if (pos == std::string::npos) return FClosed ? "<closed>" : "<timeout>";
    std::string line = FIn.substr(0, pos);
    FIn.erase(0, pos + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string ScriptedClient::Cmd(const std::string& line, int timeoutMs) {
    SendLine(line);
    return ReadLine(timeoutMs);
}

bool ScriptedClient::WaitClosed(int timeoutMs) {
    return PumpUntil(
        [&] {
            FillOnce();
            return FClosed;
        },
        timeoutMs);
}

bool ScriptedClient::NoLinePending() {
    PumpPending();
    FillOnce();
    return FIn.find('\n') == std::string::npos;
}

std::vector<std::string> ScriptedClient::ReadUntilClosed(int timeoutMs) {
    // The result is ignored: after a timeout, the lines that did arrive are still returned.
    WaitClosed(timeoutMs);
    std::vector<std::string> lines;
    size_t pos;
    while ((pos = FIn.find('\n')) != std::string::npos) {
        std::string line = FIn.substr(0, pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        FIn.erase(0, pos + 1);
    }
    // A last piece without a line feed is returned as it stands.
    if (!FIn.empty()) lines.push_back(FIn);
    FIn.clear();
    return lines;
}

bool ScriptedClient::Login(const std::string& user, const std::string& password) {
    if (Cmd("USER " + user) != "331 Password required for " + user + ".") return false;
    return Cmd("PASS " + password) == "230 User " + user + " logged in.";
}
