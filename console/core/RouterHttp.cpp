#include "core/RouterHttp.h"

#include "core/RouterCancel.h"

#include <http_parser.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Room for the status line and the headers beside the body.
constexpr qsizetype kHeaderBytes = 16 * 1024;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Waits until `fd` is ready for `events`; false with `why` when the time is up or the wait was
// cancelled.
bool WaitFor(int fd, short events, Clock::time_point deadline, const RouterCancel* cancel, QString& why) {
    for (;;) {
        if (cancel && cancel->Cancelled()) {
            why = QStringLiteral("cancelled");
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            why = QStringLiteral("no answer in time");
            return false;
        }
        pollfd fds[2] = {{fd, events, 0}, {cancel ? cancel->Fd() : -1, POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            why = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        if (ready > 0 && fds[0].revents != 0) return true;
    }
}

struct ParseState {
    qsizetype maxBody = 0;
    QByteArray body;
    bool complete = false;
    bool tooLarge = false;
};

int OnBody(http_parser* parser, const char* at, size_t length) {
    auto* state = static_cast<ParseState*>(parser->data);
    if (state->body.size() + static_cast<qsizetype>(length) > state->maxBody) {
        state->tooLarge = true;
        return 1;
    }
    state->body.append(at, static_cast<qsizetype>(length));
    return 0;
}

int OnComplete(http_parser* parser) {
    static_cast<ParseState*>(parser->data)->complete = true;
    return 0;
}

QByteArray RequestBytes(const RouterHttpRequest& request) {
    QByteArray path = request.url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty()) path = "/";
    if (request.url.hasQuery()) path += '?' + request.url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray bytes = request.method + ' ' + path + " HTTP/1.1\r\n";
    QByteArray host = request.url.host().toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    bytes += "Host: " + host + ':' + QByteArray::number(request.url.port(80)) + "\r\n";
    bytes += "Connection: close\r\n";
    for (const auto& [name, value] : request.headers)
        bytes += name + ": " + value + "\r\n";
    if (!request.body.isEmpty() || request.method != "GET")
        bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    bytes += "\r\n" + request.body;
    return bytes;
}

} // namespace

RouterHttpAnswer RouterHttpExchange(const RouterHttpRequest& request, const RouterHttpLimits& limits,
                                    const RouterCancel* cancel) {
    RouterHttpAnswer answer;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.totalMs);
    sockaddr_storage peerStorage{};
    socklen_t peerLength = 0;
    const int port = request.url.port(80);
    const QByteArray hostText = request.url.host().toLatin1();
    auto* peer4 = reinterpret_cast<sockaddr_in*>(&peerStorage);
    auto* peer6 = reinterpret_cast<sockaddr_in6*>(&peerStorage);
    if (request.url.scheme() != QLatin1String("http") || port <= 0 || port > 65535) {
        answer.error = QStringLiteral("not an address on the local network");
        return answer;
    }
    if (inet_pton(AF_INET, hostText.constData(), &peer4->sin_addr) == 1) {
        peer4->sin_family = AF_INET;
        peer4->sin_port = htons(static_cast<uint16_t>(port));
        peerLength = sizeof *peer4;
    } else if (inet_pton(AF_INET6, hostText.constData(), &peer6->sin6_addr) == 1) {
        peer6->sin6_family = AF_INET6;
        peer6->sin6_port = htons(static_cast<uint16_t>(port));
        if (!request.interfaceName.isEmpty())
            peer6->sin6_scope_id = if_nametoindex(request.interfaceName.toLocal8Bit().constData());
        peerLength = sizeof *peer6;
    } else {
        answer.error = QStringLiteral("not an address on the local network");
        return answer;
    }
    const int family = peerStorage.ss_family;

    Socket socket(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.Fd() < 0) {
        answer.error = QString::fromLocal8Bit(strerror(errno));
        return answer;
    }
    auto failed = [&](const QString& why, bool noAnswer) {
        answer.error = why;
        answer.noAnswer = noAnswer;
        return answer;
    };
    if (family == AF_INET6 && !request.sourceAddress.isEmpty()) {
        sockaddr_in6 source{};
        source.sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, request.sourceAddress.toLatin1().constData(), &source.sin6_addr) != 1 ||
            ::bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0)
            return failed(QStringLiteral("cannot send from %1").arg(request.sourceAddress), false);
    }
    QString why;
    if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&peerStorage), peerLength) != 0) {
        if (errno != EINPROGRESS) return failed(QString::fromLocal8Bit(strerror(errno)), true);
        if (!WaitFor(socket.Fd(), POLLOUT, deadline, cancel, why)) return failed(why, true);
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) return failed(QString::fromLocal8Bit(strerror(error)), true);
    }

    sockaddr_storage self{};
    socklen_t selfLength = sizeof self;
    char selfText[INET6_ADDRSTRLEN] = {};
    if (getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&self), &selfLength) == 0) {
        const void* raw = family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&self)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&self)->sin6_addr);
        if (inet_ntop(family, raw, selfText, sizeof selfText))
            answer.localAddress = QString::fromLatin1(selfText);
    }

    const QByteArray bytes = RequestBytes(request);
    for (qsizetype sent = 0; sent < bytes.size();) {
        if (!WaitFor(socket.Fd(), POLLOUT, deadline, cancel, why)) return failed(why, true);
        const ssize_t n = ::send(socket.Fd(), bytes.constData() + sent,
                                 static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return failed(QString::fromLocal8Bit(strerror(errno)), false);
        if (n > 0) sent += n;
    }

    http_parser_settings settings{};
    settings.on_body = OnBody;
    settings.on_message_complete = OnComplete;
    http_parser parser{};
    http_parser_init(&parser, HTTP_RESPONSE);
    ParseState state;
    state.maxBody = limits.maxBodyBytes;
    parser.data = &state;
    qsizetype received = 0;
    char buffer[4096];
    while (!state.complete) {
        if (!WaitFor(socket.Fd(), POLLIN, deadline, cancel, why)) return failed(why, true);
        const ssize_t n = ::recv(socket.Fd(), buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return failed(QString::fromLocal8Bit(strerror(errno)), true);
        }
        received += n;
        // n == 0 tells the parser that the answer ends with the connection.
        http_parser_execute(&parser, &settings, buffer, static_cast<size_t>(n));
        if (state.tooLarge || received > limits.maxBodyBytes + kHeaderBytes)
            return failed(QStringLiteral("its answer is larger than %1 KiB").arg(limits.maxBodyBytes / 1024),
                          false);
        if (HTTP_PARSER_ERRNO(&parser) != HPE_OK)
            return failed(QStringLiteral("its answer is not HTTP"), false);
        if (n == 0 && !state.complete) return failed(QStringLiteral("it closed the connection early"), false);
    }
    answer.ok = true;
    answer.status = static_cast<int>(parser.status_code);
    answer.body = std::move(state.body);
    return answer;
}
