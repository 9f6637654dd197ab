/*
 * Carries one browser connection from its first byte to its close, one request at a time. Received
 * bytes collect in input_ and go through http_parser, whose callbacks fill req_ or feed an upload;
 * a complete message pauses reading and is answered. Send queues the head and PumpBody feeds a
 * streamed body as the socket drains, until ResponseDone either closes the connection or returns
 * it to Idle for the next request. phase_ decides which of these steps may run and which time-out
 * applies, so each step must set it before it hands on.
 */
#include "WebConnection.h"

#include "AsyncSocket.h"
#include "TlsContext.h"
#include "WebPages.h"
#include "WebServer.h"
#include "WebUpload.h"
#include "core/ConsoleCore.h"
#include "core/LogLines.h"

#include <QMetaObject>

#include <algorithm>
#include <cctype>
#include <sys/socket.h>

namespace {

// Bytes read from the network per notification, and the most a response keeps queued in the
// socket before it waits for the network to take them.
constexpr size_t kReadPiece = 16 * 1024;
constexpr size_t kSendPiece = 64 * 1024;
// Compared before each piece is read, so the queue can pass this mark by about one piece: at 255
// KiB another 64 KiB is still added.
constexpr int64_t kSendHighWater = 256 * 1024;

const char* StatusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 507:
        return "Insufficient Storage";
    default:
        return "Status";
    }
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The content policy of the server's own pages: its own style sheet and script only, nothing
// inline, no frames, forms only to itself.
constexpr const char* kPagePolicy =
    "default-src 'none'; style-src 'self'; script-src 'self'; img-src 'self'; "
    "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; "
    "base-uri 'none'";
// A downloaded file is never run as a page of this server, whatever it holds.
constexpr const char* kDownloadPolicy = "sandbox; default-src 'none'";

} // namespace

WebConnection::WebConnection(WebServer& server, int id, std::unique_ptr<TAsyncSocket> socket,
                             std::string peer)
    : server_(server), id_(id), socket_(std::move(socket)), peer_(std::move(peer)) {
    // The parser's callbacks are static functions; `data` is how they find their connection again.
    http_parser_init(&parser_, HTTP_REQUEST);
    parser_.data = this;
    phaseSince_ = lastBytes_ = Clock::now();
    socket_->OnDataAvailable = [this](TAsyncSocket&, uint16_t) { ReadInput(); };
    socket_->OnDataSent = [this](TAsyncSocket&, uint16_t error) {
        if (error != 0) {
            Close();
            return;
        }
        PumpBody();
    };
    // The order matters: the log lines look at upload_ and body_, so these are reset afterwards.
    // Release comes last, as nothing here may touch the connection once the server has let go of
    // it.
    socket_->OnSessionClosed = [this](TAsyncSocket&, uint16_t) {
        closed_ = true;
        // A download or upload cut short reads as FTP's transfer that lost its connection.
        if ((upload_ && upload_->Receiving()) || (body_ && !logDone_.empty()))
            LogReply("426 Connection closed; transfer aborted.");
        LogDisconnected();
        upload_.reset(); // an upload cut short leaves nothing behind
        body_.reset();
        server_.Release(id_);
    };
    socket_->OnBgException = [](TAsyncSocket& s, const std::exception& e, bool& canClose) {
        qWarning("%s: %s", s.Name.c_str(), e.what());
        canClose = true;
    };
    LogConnected();
}

// The callbacks are taken off before Abort, so that closing the socket cannot call back into an
// object that is being destroyed.
WebConnection::~WebConnection() {
    upload_.reset();
    body_.reset();
    if (socket_) {
        socket_->OnSessionClosed = nullptr;
        socket_->OnDataAvailable = nullptr;
        socket_->OnDataSent = nullptr;
        socket_->Abort();
    }
}

// Starts the keep-alive clock: a connection that sends nothing is closed by CheckTimeouts after
// KeepAliveMs.
void WebConnection::Begin() {
    phase_ = Phase::Idle;
    phaseSince_ = Clock::now();
}

// closeAfter_ is set before sending, so the head says "Connection: close" and the rest of a
// refused request is not parsed as a new one.
void WebConnection::RefuseWith(int status, const std::string& text) {
    closeAfter_ = true;
    SendSimple(status, StatusText(status), text, true);
}

void WebConnection::Close() {
    if (closed_) return;
    socket_->Close();
}

// Reading and parsing.

const http_parser_settings& WebConnection::ParserSettings() {
    // Built once and shared by all connections, since it holds nothing but function pointers.
    static const http_parser_settings settings = [] {
        http_parser_settings s{};
        s.on_message_begin = ParserMessageBegin;
        s.on_url = ParserUrl;
        s.on_header_field = ParserHeaderField;
        s.on_header_value = ParserHeaderValue;
        s.on_headers_complete = ParserHeadersComplete;
        s.on_body = ParserBody;
        s.on_message_complete = ParserMessageComplete;
        return s;
    }();
    return settings;
}

// Tells TLS from plain HTTP by the first byte. True means ReadInput may go on reading now; false
// means there is nothing to read yet, the peer has closed, or a handshake will take over.
bool WebConnection::ChooseTransport() {
    if (!server_.Tls) {
        transport_ = Transport::Plain;
        return true;
    }
    unsigned char first = 0;
    // MSG_PEEK leaves the byte in the socket, where the handshake or the HTTP parser needs it as
    // its first one.
    const ssize_t n = ::recv(socket_->HSocket(), &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) {
        if (n == 0) Close();
        return false;
    }
    if (first != 0x16) { // not a TLS handshake record: a plain HTTP request
        transport_ = Transport::PlainRedirect;
        return true;
    }
    // Set before the handshake is queued: until it is done, ReadInput leaves the arriving bytes
    // alone, as they belong to TLS.
    transport_ = Transport::Handshaking;
    // On the next turn: the socket stops watching for data when a notification reads nothing,
    // and the handshake watches afresh only once it begins after that.
    WebServer* server = &server_;
    const int id = id_;
    QMetaObject::invokeMethod(
        server_.context(),
        [server, id, this] {
            // The id is checked first because the connection may have gone before this turn;
            // `this` may be used only after that.
            if (!server->IsLive(id) || closed_) return;
            TlsStartOptions options;
            options.sessionScope = "web";
            options.handshakeTimeoutMs = server->Limits.HeadTimeoutMs;
            socket_->StartTls(server->Tls, options,
                              [server, id, this](TAsyncSocket&, const std::string& error) {
                                  if (!server->IsLive(id)) return;
                                  if (!error.empty()) {
                                      LogTlsFailed(error);
                                      return; // the socket is aborted after a failure
                                  }
                                  transport_ = Transport::Encrypted;
                                  // The time the handshake took does not count against the wait
                                  // for the first request.
                                  phaseSince_ = Clock::now();
                              });
        },
        Qt::QueuedConnection);
    return false;
}

void WebConnection::ReadInput() {
    if (closed_) return;
    if (transport_ == Transport::Handshaking) return;
    if (transport_ == Transport::Sniffing && !ChooseTransport()) return;
    char buffer[kReadPiece];
    const int n = socket_->Receive(buffer, sizeof buffer);
    if (n <= 0) return;
    lastBytes_ = Clock::now();
    // The first bytes of a request end the idle wait and start the clock for its head. Later bytes
    // renew lastBytes_ but not phaseSince_, so a head that trickles in still meets HeadTimeoutMs.
    if (phase_ == Phase::Idle) {
        phase_ = Phase::Head;
        phaseSince_ = lastBytes_;
    }
    input_.append(buffer, static_cast<size_t>(n));
    Parse();
}

// Runs the parser over input_ until a request is complete, the bytes run out or a callback has
// answered. It stops in Answering, so a second request sent early stays in input_ until
// ResponseDone comes back for it.
void WebConnection::Parse() {
    while (!closed_ && !input_.empty() && phase_ != Phase::Answering && phase_ != Phase::Closing) {
        const size_t used = http_parser_execute(&parser_, &ParserSettings(), input_.data(), input_.size());
        input_.erase(0, used);
        const auto error = static_cast<http_errno>(parser_.http_errno);
        // The callbacks pause the parser to get control back here. The pause is lifted at once, or
        // the next call would refuse to parse.
        if (error == HPE_PAUSED) http_parser_pause(&parser_, 0);
        if (closed_ || phase_ == Phase::Closing) return;
        if (error != HPE_OK && error != HPE_PAUSED) {
            ParseError(error);
            return;
        }
        // The flag is cleared and the phase set before the request is handled, because the answer
        // may be finished within that call and already move the phase on.
        if (messageComplete_) {
            messageComplete_ = false;
            phase_ = Phase::Answering;
            socket_->SetReadPaused(true); // the next request waits until this one is answered
            if (transport_ == Transport::PlainRedirect)
                RedirectToHttps();
            else
                HandleRequest();
            return;
        }
        // Without progress another round would see the same bytes and loop forever.
        if (used == 0) return;
    }
}

// A callback that returned nonzero also ends here as a parser error; tooLarge tells a head over
// its limit from a malformed request.
void WebConnection::ParseError(http_errno error) {
    if (phase_ == Phase::Answering || phase_ == Phase::Closing) return;
    if (req_.tooLarge) {
        RefuseWith(431, "The request's headers are too long.");
        return;
    }
    if (upload_) upload_.reset();
    (void)error;
    RefuseWith(400, "The browser sent a request this server does not understand.");
}

// Adds up the bytes of the URL, header names and values, without separators: "Host: abc" counts 4
// + 3 = 7. On false the callbacks return -1, which makes the parser stop with an error.
bool WebConnection::CountHead(size_t length) {
    req_.headBytes += length;
    if (req_.headBytes > server_.Limits.MaxHeadBytes) {
        req_.tooLarge = true;
        return false;
    }
    return true;
}

int WebConnection::ParserMessageBegin(http_parser* p) {
    auto* self = static_cast<WebConnection*>(p->data);
    // A fresh Request for each message, so no cookie, range or body carries over from the one
    // before on a kept connection.
    self->req_ = Request{};
    self->phase_ = Phase::Head;
    return 0;
}

int WebConnection::ParserUrl(http_parser* p, const char* at, size_t length) {
    auto* self = static_cast<WebConnection*>(p->data);
    if (!self->CountHead(length)) return -1;
    self->req_.url.append(at, length);
    return 0;
}

// Files the header collected so far and empties both buffers for the next. Several Cookie headers
// are joined, "a=1" and "b=2" to "a=1; b=2"; for the other names kept here the last one wins.
void WebConnection::KeepHeader() {
    if (req_.field.empty()) return;
    const std::string name = Lower(req_.field);
    const std::string& value = req_.value;
    if (name == "cookie")
        req_.cookie += (req_.cookie.empty() ? "" : "; ") + value;
    else if (name == "range")
        req_.range = value;
    else if (name == "if-range")
        req_.ifRange = value;
    else if (name == "content-type")
        req_.contentType = value;
    else if (name == "origin")
        req_.origin = value;
    else if (name == "sec-fetch-site")
        req_.secFetchSite = value;
    else if (name == "host")
        req_.host = value;
    req_.field.clear();
    req_.value.clear();
}

// The parser may give a name or a value in several pieces, so both are appended. A name piece
// after a value piece is the sign that the previous header is complete.
int WebConnection::ParserHeaderField(http_parser* p, const char* at, size_t length) {
    auto* self = static_cast<WebConnection*>(p->data);
    if (!self->CountHead(length)) return -1;
    if (self->req_.readingValue) {
        self->KeepHeader();
        self->req_.readingValue = false;
    }
    self->req_.field.append(at, length);
    return 0;
}

int WebConnection::ParserHeaderValue(http_parser* p, const char* at, size_t length) {
    auto* self = static_cast<WebConnection*>(p->data);
    if (!self->CountHead(length)) return -1;
    self->req_.readingValue = true;
    self->req_.value.append(at, length);
    return 0;
}

int WebConnection::ParserHeadersComplete(http_parser* p) {
    auto* self = static_cast<WebConnection*>(p->data);
    // No further name follows the last header, so it has to be kept here.
    if (self->req_.readingValue) self->KeepHeader();
    self->req_.method = http_method_str(static_cast<http_method>(p->method));
    self->req_.keepAlive = http_should_keep_alive(p) != 0;
    // The parser's content_length means something only when the header was sent, hence the flag.
    if ((p->flags & F_CONTENTLENGTH) != 0) self->req_.contentLength = static_cast<int64_t>(p->content_length);
    return self->HeadersDone();
}

int WebConnection::ParserBody(http_parser* p, const char* at, size_t length) {
    auto* self = static_cast<WebConnection*>(p->data);
    if (self->upload_) {
        // False means the upload takes no more. It is finished without waiting for the rest of the
        // body, and the pause brings control back to Parse.
        if (!self->upload_->Feed(at, length)) {
            self->FinishUpload();
            http_parser_pause(p, 1);
        }
        return 0;
    }
    // Counted as the bytes come, since a chunked form declares no length that HeadersDone could
    // check.
    if (self->req_.body.size() + length > self->server_.Limits.MaxFormBytes) {
        self->RefuseWith(413, "The form sent is too large.");
        http_parser_pause(p, 1);
        return 0;
    }
    self->req_.body.append(at, length);
    return 0;
}

int WebConnection::ParserMessageComplete(http_parser* p) {
    auto* self = static_cast<WebConnection*>(p->data);
    self->messageComplete_ = true;
    // Stops the parser at the end of this message, so that bytes of a following request are left
    // in input_.
    http_parser_pause(p, 1);
    return 0;
}

// Decides what happens to the body before any of it is read: an upload is set up to stream, and
// anything else must fit the form limit. A refusal here has already sent its answer, so the parser
// is paused.
int WebConnection::HeadersDone() {
    phase_ = Phase::Body;
    phaseSince_ = lastBytes_ = Clock::now();
    // Without a '?' find gives npos and the whole URL is the path.
    const std::string path = req_.url.substr(0, req_.url.find('?'));
    if (req_.method == "POST" && path.rfind("/do/upload/", 0) == 0) {
        // 11 is the length of "/do/upload/", so "/do/upload/docs?x=1" passes on "docs".
        if (!StartUpload(path.substr(11))) {
            http_parser_pause(&parser_, 1);
            return 0;
        }
        return 0;
    }
    // A declared length is refused before the body is read. A chunked body passes for POST alone,
    // where ParserBody counts it.
    if (req_.contentLength > static_cast<int64_t>(server_.Limits.MaxFormBytes) ||
        ((parser_.flags & F_CHUNKED) != 0 && req_.method != "POST")) {
        RefuseWith(413, "The request's body is too large.");
        http_parser_pause(&parser_, 1);
    }
    return 0;
}

// Expects to be called repeatedly with the current time. Idle and Head are measured from the
// phase's start, Body and Answering from the last movement of bytes, so a long transfer may go on
// as long as it moves. A limit of 0 switches off its check, except in Closing.
void WebConnection::CheckTimeouts(Clock::time_point now) {
    if (closed_) return;
    using std::chrono::milliseconds;
    const WebLimits& limits = server_.Limits;
    switch (phase_) {
    case Phase::Idle:
        if (limits.KeepAliveMs > 0 && now - phaseSince_ >= milliseconds(limits.KeepAliveMs)) Close();
        break;
    case Phase::Head:
        if (limits.HeadTimeoutMs > 0 && now - phaseSince_ >= milliseconds(limits.HeadTimeoutMs))
            RefuseWith(408, "The request took too long to arrive.");
        break;
    case Phase::Body:
        if (limits.BodyIdleMs > 0 && now - lastBytes_ >= milliseconds(limits.BodyIdleMs)) {
            upload_.reset();
            Close();
        }
        break;
    case Phase::Answering:
        // A response the browser does not take is given up after the body's time-out.
        if (limits.BodyIdleMs > 0 && socket_->BufferedBytes() > 0 &&
            now - lastBytes_ >= milliseconds(limits.BodyIdleMs))
            Close();
        break;
    case Phase::Closing:
        // At least one second, even when HeadTimeoutMs is 0 or smaller than 1000.
        if (now - phaseSince_ >= milliseconds(std::max(limits.HeadTimeoutMs, 1000))) Close();
        break;
    }
}

// Sending.

void WebConnection::Send(Response response) {
    if (closed_) return;
    if (!req_.keepAlive) closeAfter_ = true;
    std::string head =
        "HTTP/1.1 " + std::to_string(response.status) + " " + StatusText(response.status) + "\r\n";
    bool hasType = false;
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        if (Lower(name) == "content-type") hasType = true;
    }
    if (!hasType && (!response.body.empty() || response.page))
        head += "Content-Type: text/html; charset=utf-8\r\n";
    head += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\n"
            "Cross-Origin-Opener-Policy: same-origin\r\nCross-Origin-Resource-Policy: same-origin\r\n";
    head +=
        std::string("Content-Security-Policy: ") + (response.page ? kPagePolicy : kDownloadPolicy) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    const bool streamed = response.stream != nullptr;
    // A negative streamLength means the size is not known beforehand, as with a body made while it
    // is sent.
    const int64_t length = streamed ? response.streamLength : static_cast<int64_t>(response.body.size());
    if (length >= 0) {
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    } else {
        closeAfter_ = true; // the end of the body is the end of the connection
    }
    if (closeAfter_) head += "Connection: close\r\n";
    head += "\r\n";
    // HEAD gets the same headers, Content-Length included, but neither kind of body.
    const bool headOnly = req_.method == "HEAD";
    if (!headOnly && !streamed) head += response.body;
    socket_->SendStr(head);
    // Stored before PumpBody runs, which can finish a short response at once and then needs the
    // log text.
    logDoneKeyword_ = response.logKeyword;
    logDoneParams_ = response.logParams;
    logDone_ = response.logDone;
    if (!headOnly && streamed) {
        body_ = std::move(response.stream);
        bodyLeft_ = length;
        bodyFailed_ = false;
    }
    // A refusal comes while the phase is still Head or Body; PumpBody does nothing outside
    // Answering, and Parse must stop taking requests.
    if (phase_ != Phase::Answering) phase_ = Phase::Answering;

    lastBytes_ = Clock::now();
    PumpBody();
}

// Called by Send and again from OnDataSent. It tops the socket's queue up to the high-water mark
// and leaves the rest for later, so a large file is not held in memory as a whole.
void WebConnection::PumpBody() {
    if (closed_ || phase_ != Phase::Answering) return;
    if (body_) {
        std::string piece;
        while (!body_->Finished() && socket_->BufferedBytes() < kSendHighWater) {
            piece.clear();
            if (!body_->Read(piece, kSendPiece)) {
                bodyFailed_ = true;
                break;
            }
            if (piece.empty()) break; // the body makes more on a later turn
            socket_->Send(piece.data(), static_cast<int>(piece.size()));
            // Counts as movement, so CheckTimeouts measures from the last piece queued.
            lastBytes_ = Clock::now();
        }
        if (bodyFailed_) {
            if (!logDoneKeyword_.empty())
                LogLine(std::string(), std::string(), "426 Connection closed; transfer aborted.");
            // Both are cleared before Close; otherwise OnSessionClosed would take the body for a
            // cut transfer and log the 426 again.
            logDone_.clear();
            body_.reset();
            Close(); // the browser sees a cut download, never a shorter file said to be whole
            return;
        }
        if (!body_->Finished()) return; // OnDataSent comes back once the network took these
        body_.reset();
    }
    if (!socket_->AllSent() && closeAfter_) return; // closed once everything has gone
    ResponseDone();
}

// Ends one response. The log line is written here and not in Send, so it stands for a body that
// was handed over completely.
void WebConnection::ResponseDone() {
    if (!logDone_.empty()) {
        LogLine(std::string(), std::string(), logDone_);
        logDone_.clear();
    }
    if (closeAfter_) {
        if (!socket_->AllSent()) return;
        phase_ = Phase::Closing;
        phaseSince_ = Clock::now();
        socket_->Shutdown(1);
        Close();
        return;
    }
    // The state is put back to Idle before reading resumes, so new bytes are taken as the start of
    // a request.
    phase_ = Phase::Idle;
    phaseSince_ = Clock::now();
    socket_->SetReadPaused(false);
    // Bytes already in input_ raise no new notification from the socket; without this step they
    // would wait until the browser sent more.
    if (!input_.empty()) {
        phase_ = Phase::Head;
        // The next request came already: answered on a later turn, so one connection that sends
        // many at once does not hold the loop.
        QMetaObject::invokeMethod(
            server_.context(),
            [server = &server_, id = id_, this] {
                // The connection may be gone by that turn, so its id is looked up before Parse is
                // called.
                if (server->IsLive(id)) Parse();
            },
            Qt::QueuedConnection);
    }
}

void WebConnection::SendSimple(int status, const std::string& heading, const std::string& text, bool close) {
    // `close` can only add the wish to close; false leaves an earlier decision as it was.
    if (close) closeAfter_ = true;
    Response r;
    r.status = status;
    r.body =
        WebPages::MessagePage(heading, text, status == 404 || status == 403 || status == 409 ? "/f/" : "");
    Send(std::move(r));
}

void WebConnection::Redirect(const std::string& location,
                             const std::vector<std::pair<std::string, std::string>>& extra) {
    Response r;
    // 303 makes the browser fetch the target with GET, so reloading the page after a form does not
    // send the form again.
    r.status = 303;
    r.headers.emplace_back("Location", location);
    for (const auto& header : extra)
        r.headers.push_back(header);
    Send(std::move(r));
}

void WebConnection::RedirectToHttps() {
    // The host the browser asked for, if it is a plain host name or address with a port; else
    // the address and port this connection came to.
    std::string host = req_.host;
    // The allowed characters leave out slashes, spaces and line breaks, so the Host text can
    // neither add a header line nor a path of its own to the Location.
    const bool plain =
        !host.empty() && host.size() < 256 &&
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
            std::string::npos;
    if (!plain) {
        const std::string address = socket_->GetXAddr();
        // An IPv6 address needs brackets to keep its colons apart from the port: ::1 with port
        // 8443 becomes [::1]:8443.
        host = (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
               socket_->GetXPort();
    }
    // A request target that does not start with '/', such as "*" or a full URL, is replaced by the
    // root, as it could not follow the host.
    std::string path = req_.url.empty() || req_.url[0] != '/' ? std::string("/") : req_.url;
    // The plain connection has no further use: the browser must open a new one for HTTPS.
    closeAfter_ = true;
    Response r;
    r.status = 301;
    r.headers.emplace_back("Location", "https://" + host + path);
    r.body = WebPages::MessagePage("This page is served over HTTPS",
                                   "Open the address with https:// at its start.", "");
    Send(std::move(r));
}
