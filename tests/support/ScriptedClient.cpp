// The scripted client's connection, its lines and its raw bytes.
#include "ScriptedClient.h"

#include "EventPump.h"
#include "SocketWrites.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// Open's result is not kept and the connection may still be under way on return; a refusal shows
// up later, as `closed` after a Read. `source` is not stored in FSource, so a later Connect does
// not reuse it.
ScriptedClient::ScriptedClient(int port, uint32_t source, int rcvBuf) {
    Open(port, source, rcvBuf, "127.0.0.1");
}

ScriptedClient::~ScriptedClient() {
    Close();
}

bool ScriptedClient::Bind(const std::string& address) {
    in_addr a{};
    if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
    FSource = ntohl(a.s_addr);
    return true;
}

// Drops the old connection together with its unread bytes and its closed flag, so one client can
// connect again and again. After a failed bind or connect the descriptor stays in FFd, for the
// next Close to release.
bool ScriptedClient::Open(int port, uint32_t source, int rcvBuf, const std::string& host) {
    Close();
    received.clear();
    closed = false;
    sockaddr_storage target{};
    socklen_t targetSize = 0;
    // Both pointers view the same storage, which is large enough for either family; the address
    // that parses decides which one is filled in.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        targetSize = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        targetSize = sizeof *v6;
    } else {
        return false;
    }
    FFd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FFd < 0) return false;
    // Has to come before connect(), because TCP settles the window scaling during the handshake.
    if (rcvBuf > 0) ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf);
    // The local port stays 0, so the system picks a free one.
    if (source != 0 && target.ss_family == AF_INET) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(source);
        if (::bind(FFd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) return false;
    }
    // On a non-blocking socket EINPROGRESS is the normal start of a connection, not a failure.
    return ::connect(FFd, reinterpret_cast<sockaddr*>(&target), targetSize) == 0 || errno == EINPROGRESS;
}

bool ScriptedClient::Connect(int port, int rcvBuf, const std::string& host) {
    if (!Open(port, FSource, rcvBuf, host)) return false;
    // getpeername() fails until the handshake is done, so a zero SO_ERROR alone, which a pending
    // connection also gives, is not taken for success.
    return PumpUntil([&] {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(FFd, SOL_SOCKET, SO_ERROR, &err, &len);
        sockaddr_storage peer{};
        socklen_t plen = sizeof peer;
        return err == 0 && getpeername(FFd, reinterpret_cast<sockaddr*>(&peer), &plen) == 0;
    });
}

bool ScriptedClient::ConnectGreeted(int port) {
    return Connect(port) && Reply().startsWith(QLatin1String("220"));
}

void ScriptedClient::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

void ScriptedClient::Reset() {
    // FFd is passed by reference and comes back as -1, so the destructor's Close has nothing left
    // to close.
    ResetAndClose(FFd);
}

int ScriptedClient::LocalPort() const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) < 0) return 0;
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

void ScriptedClient::SendRaw(const std::string& bytes) {
    // The result is dropped: a line that could not be sent shows up in the next read as "<closed>"
    // or "<timeout>".
    SendAll(FFd, bytes, 20000);
}

// Drains the socket until it would block, then reports whether the stream has ended. End of stream
// and errors such as a reset both set `closed`; bytes that came before stay in `received` and can
// still be taken.
bool ScriptedClient::Read() {
    if (closed) return true;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
        if (n > 0) {
            received.append(buf, static_cast<qsizetype>(n));
            continue;
        }
        // ENOTCONN: still connecting.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) closed = true;
        return closed;
    }
}

// Takes a line only once its LF is there; a partial one stays in the buffer. For "230 ok\r\n" the
// LF is at 7: the first 7 bytes are copied, 8 are removed, and the CR is popped.
bool ScriptedClient::TakeLine(std::string* line) {
    const qsizetype pos = received.indexOf('\n');
    if (pos < 0) return false;
    *line = received.left(pos).toStdString();
    received.remove(0, pos + 1);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

std::string ScriptedClient::ReadLine(int timeoutMs) {
    PumpUntil(
        [&] {
            Read();
            return received.contains('\n') || closed;
        },
        timeoutMs);
    std::string line;
    // The buffer decides, not the wait's result: lines that came before the close are handed out
    // first, and "<closed>" follows once no complete line is left.
    if (!TakeLine(&line)) return closed ? "<closed>" : "<timeout>";
    return line;
}

std::string ScriptedClient::Cmd(const std::string& line, int timeoutMs) {
    SendLine(line);
    return ReadLine(timeoutMs);
}

::testing::AssertionResult ScriptedClient::NothingBeforeNoop() {
    // Replies come in order, so a stray line sent earlier, or still unread in the buffer, is
    // returned here in place of the NOOP reply and named in the failure.
    const std::string next = Cmd("NOOP");
    if (next == "200 Ok. Parameter was ''.") return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "before the reply to NOOP: \"" << next << '"';
}

bool ScriptedClient::WaitClosed(int timeoutMs) {
    return PumpUntil([&] { return Read(); }, timeoutMs);
}

std::vector<std::string> ScriptedClient::ReadUntilClosed(int timeoutMs) {
    // The result is not looked at: after a time-out the lines that have come so far are returned.
    WaitClosed(timeoutMs);
    std::vector<std::string> lines;
    std::string line;
    while (TakeLine(&line))
        lines.push_back(line);
    // Text without a final LF becomes the last entry: "221 Bye\r\nabc" gives "221 Bye" and "abc".
    if (!received.isEmpty()) lines.push_back(received.toStdString());
    received.clear();
    return lines;
}

bool ScriptedClient::Login(const std::string& user, const std::string& password) {
    // The texts must match exactly; after any other reply to USER the password is not sent.
    if (Cmd("USER " + user) != "331 Password required for " + user + ".") return false;
    return Cmd("PASS " + password) == "230 User " + user + " logged in.";
}

// A single attempt without turning the event loop. An error gives 0 just as a full socket does,
// and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
size_t ScriptedClient::TrySend(const QByteArray& bytes) {
    const ssize_t n = ::send(FFd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool ScriptedClient::Send(const QByteArray& bytes) {
    return SendAll(FFd, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), 10000);
}

// Leaves the text in `received`, so a second call for the same text succeeds at once. The check is
// repeated after the wait because a close ends it too, with or without the text.
bool ScriptedClient::WaitFor(const QByteArray& text, int timeoutMs) {
    return PumpUntil(
               [&] {
                   Read();
                   return received.contains(text) || closed;
               },
               timeoutMs) &&
           received.contains(text);
}
