/*
 * Answers the HTTP requests by which an ACME authority checks control of a name. SetAnswer stores
 * a text under its full request path and Listen opens the port. Accept gives each connection it
 * keeps its own parser, time limit and size limit, and passes a complete request to Answer, which
 * replies 200 or 404 and emits asked. A path without a stored answer gets 404, so answers must be
 * set before the authority is told to look.
 */
#include "core/HttpChallengeResponder.h"

#include "core/LogLines.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <http_parser.h>
#include <memory>

namespace {

const QByteArray kChallengePrefix = QByteArrayLiteral("/.well-known/acme-challenge/");

// One connection's request as the parser reads it.
struct Request {
    http_parser parser{};
    QByteArray url;
    qint64 seen = 0;
    bool complete = false;
};

// The parser may deliver the target in pieces when it is split over several reads, so they are
// appended. A nonzero return stops the parser with an error, which Accept answers with 400.
int onUrl(http_parser* parser, const char* at, size_t length) {
    auto* request = static_cast<Request*>(parser->data);
    request->url.append(at, static_cast<qsizetype>(length));
    return request->url.size() > HttpChallengeResponder::kMaxRequestBytes ? 1 : 0;
}

// The pause, not the return value, stops the parser. Without it, a second request in the same
// bytes would append its target to url before Answer has seen the first.
int onComplete(http_parser* parser) {
    static_cast<Request*>(parser->data)->complete = true;
    http_parser_pause(parser, 1); // one request per connection: what follows is not read
    return 0;
}

const http_parser_settings& parserSettings() {
    static const http_parser_settings settings = [] {
        http_parser_settings s;
        http_parser_settings_init(&s);
        s.on_url = onUrl;
        s.on_message_complete = onComplete;
        return s;
    }();
    return settings;
}

// Content-Length counts the bytes of the body: "Not found\n" gives 10.
QByteArray response(int status, const char* reason, const QByteArray& body) {
    return QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reason +
           QByteArrayLiteral("\r\nContent-Type: text/plain\r\nContent-Length: ") +
           QByteArray::number(body.size()) + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + body;
}

} // namespace

HttpChallengeResponder::HttpChallengeResponder(QObject* parent)
    : QObject(parent), listener_(new QTcpServer(this)) {
    listener_->setMaxPendingConnections(kMaxConnections);
    connect(listener_, &QTcpServer::newConnection, this, &HttpChallengeResponder::Accept);
}

HttpChallengeResponder::~HttpChallengeResponder() = default;

bool HttpChallengeResponder::Listen(const QHostAddress& address, quint16 port, QString& error) {
    // A second call succeeds without looking at address or port; to move to another port, Close
    // must come first.
    if (listener_->isListening()) return true;
    if (!listener_->listen(address, port)) {
        error = listener_->errorString();
        return false;
    }
    return true;
}

// Closing the listener ends only the accepting of connections; sockets already open are its
// children and are aborted here, dropping unsent bytes. Stored answers stay until ClearAnswers.
void HttpChallengeResponder::Close() {
    listener_->close();
    const auto sockets = listener_->findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets)
        socket->abort();
}

bool HttpChallengeResponder::listening() const {
    return listener_->isListening();
}

quint16 HttpChallengeResponder::port() const {
    return listener_->serverPort();
}

QByteArray HttpChallengeResponder::PathOf(const QString& token) {
    return kChallengePrefix + token.toLatin1();
}

void HttpChallengeResponder::SetAnswer(const QString& token, const QByteArray& keyAuthorization) {
    answers_.insert(PathOf(token), keyAuthorization);
}

void HttpChallengeResponder::ClearAnswers() {
    answers_.clear();
}

void HttpChallengeResponder::Answer(QTcpSocket* socket, unsigned method, const QByteArray& url) {
    const bool isGet = method == HTTP_GET || method == HTTP_HEAD;
    // The target must match byte for byte: a query string after the token already makes it a
    // different key and gives 404.
    const auto found = answers_.constFind(url);
    const bool answered = isGet && found != answers_.constEnd();
    socket->write(answered ? response(200, "OK", *found) : response(404, "Not Found", "Not found\n"));
    socket->disconnectFromHost();
    bool mapped = false;
    const quint32 ipv4 = socket->peerAddress().toIPv4Address(&mapped);
    const QString peer = mapped ? QHostAddress(ipv4).toString() : socket->peerAddress().toString();
    // The target comes from the peer, so at most its first 200 bytes are passed on, and in
    // printable form.
    emit asked(peer, LogLines::Printable(url.left(200).toStdString()), answered);
}

void HttpChallengeResponder::Accept() {
    while (QTcpSocket* socket = listener_->nextPendingConnection()) {
        // Connections beyond the bound are closed at once; the authority retries.
        if (listener_->findChildren<QTcpSocket*>().size() > kMaxConnections) {
            // The count includes this socket, already a child of the listener, so exactly
            // kMaxConnections can be open at once. Its disconnected signal is not connected yet,
            // hence the explicit deleteLater.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The readyRead lambda holds the shared pointer, so the request lives as long as that
        // connection. It stays at one heap address, which the raw pointer in parser.data relies
        // on.
        auto request = std::make_shared<Request>();
        http_parser_init(&request->parser, HTTP_REQUEST);
        request->parser.data = request.get();
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
        // Started once and not renewed by incoming bytes, so a peer that sends slowly is still cut
        // off; the limit covers the reply too. As a child of the socket, the timer goes with it.
        timer->start(kRequestTimeoutMs);
        // abort() on a connected socket also emits disconnected, so timeouts and Close free their
        // sockets through this line.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->setReadBufferSize(kMaxRequestBytes);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            while (socket->bytesAvailable() > 0 && socket->state() == QAbstractSocket::ConnectedState) {
                const QByteArray bytes = socket->read(kMaxRequestBytes);
                if (request->complete) continue; // one request per connection: the rest is dropped
                request->seen += bytes.size();
                const size_t parsed =
                    http_parser_execute(&request->parser, &parserSettings(), bytes.constData(),
                                        static_cast<size_t>(bytes.size()));
                const http_errno error = HTTP_PARSER_ERRNO(&request->parser);
                // Tested before the errors: the pause in onComplete can leave bytes unparsed, and
                // the check on parsed below would turn a good request into a 400.
                if (request->complete) {
                    Answer(socket, request->parser.method, request->url);
                    continue;
                }
                if ((error != HPE_OK && error != HPE_PAUSED) || parsed != static_cast<size_t>(bytes.size()) ||
                    request->seen > kMaxRequestBytes) {
                    // Marks the connection as answered, so later bytes are not parsed and no
                    // second reply is sent.
                    request->complete = true;
                    socket->write(response(400, "Bad Request", "Bad request\n"));
                    socket->disconnectFromHost();
                }
            }
        });
    }
}
