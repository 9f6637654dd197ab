// One browser connection to the web side: reads requests with the HTTP parser, answers them one
// at a time (a request that comes behind another waits), streams long bodies as the network takes
// them, and holds the time-outs and size bounds of WebLimits.
#pragma once

#include "WebBody.h"
#include "WebSessions.h"

#include <http_parser.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TAsyncSocket;
class WebServer;
class UploadSink;

class WebConnection {
public:
    using Clock = std::chrono::steady_clock;

    WebConnection(WebServer& server, int id, std::unique_ptr<TAsyncSocket> socket, std::string peer);
    ~WebConnection();
    WebConnection(const WebConnection&) = delete;
    WebConnection& operator=(const WebConnection&) = delete;

    const std::string& Peer() const { return peer_; }
    TAsyncSocket& Socket() { return *socket_; }
    // Starts reading (after the encryption was set up, if any).
    void Begin();
    // Refuses at once with a status (too many connections) and closes.
    void RefuseWith(int status, const std::string& text);
    void CheckTimeouts(Clock::time_point now);
    void Close();
    // The log's line for the end of this connection, once (WebVisitLog.cpp).
    void LogDisconnected();
    // A reply line of the FTP form for this connection, with no command before it.
    void LogReply(const std::string& reply) { LogLine(std::string(), std::string(), reply); }

    struct Response {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;                  // the whole body, or
        std::unique_ptr<WebBody> stream;   // a body sent as it comes
        int64_t streamLength = -1;         // its length when known (else the connection closes after it)
        bool page = true;                  // a page of this server: its content policy and no caching
        std::string logKeyword, logParams; // a log line of the FTP form when set ("RETR", "/a/b")
        std::string logDone;               // the reply line the log shows once the body has gone
    };

private:
    struct Request {
        std::string method;
        std::string url;
        std::string cookie, range, ifRange, contentType, origin, secFetchSite, host;
        int64_t contentLength = -1;
        bool keepAlive = true;
        std::string body;
        std::string field, value; // the header being read
        bool readingValue = false;
        size_t headBytes = 0;
        bool tooLarge = false;
    };

    enum class Phase { Idle, Head, Body, Answering, Closing };
    // How the connection began: waiting for its first byte, a TLS handshake, HTTPS, or plain
    // HTTP on a port that serves HTTPS (answered only with redirects).
    enum class Transport { Sniffing, Handshaking, Encrypted, Plain, PlainRedirect };

    static int ParserMessageBegin(http_parser* p);
    static int ParserUrl(http_parser* p, const char* at, size_t length);
    static int ParserHeaderField(http_parser* p, const char* at, size_t length);
    static int ParserHeaderValue(http_parser* p, const char* at, size_t length);
    static int ParserHeadersComplete(http_parser* p);
    static int ParserBody(http_parser* p, const char* at, size_t length);
    static int ParserMessageComplete(http_parser* p);
    static const http_parser_settings& ParserSettings();

    void ReadInput();
    bool ChooseTransport(); // false while the first byte has not come
    void RedirectToHttps();
    void Parse();
    void KeepHeader();
    bool CountHead(size_t length);
    int HeadersDone();
    void ParseError(http_errno error);

    // Answering (WebRequests.cpp).
    void HandleRequest();
    void HandleLogin();
    void HandleLogout();
    void HandleFolderOrFile(const std::string& path, bool head);
    void HandleZip(const std::string& path);
    void HandleChange(const std::string& action, const std::string& path);
    bool StartUpload(const std::string& path);
    void FinishUpload();
    void SendLoginFailure(const std::string& nickname);

    // Sending.
public:
    void Send(Response response);

private:
    void SendSimple(int status, const std::string& heading, const std::string& text, bool close = false);
    void Redirect(const std::string& location,
                  const std::vector<std::pair<std::string, std::string>>& extra = {});
    void PumpBody();
    void ResponseDone();
    // The log (WebVisitLog.cpp): lines of the same forms as an FTP visit's, the friend's name
    // and the browser's address on each.
    void LogLine(const std::string& keyword, const std::string& params, const std::string& reply);
    void LogConnected();
    void LogTlsFailed(const std::string& reason);
    // A change the browser asked for by a form, as the FTP command that would do it ("DELE",
    // "/a/b"), for the lines of a refused form.
    std::pair<std::string, std::string> FormCommand(const std::string& path) const;
    bool LoggedIn() const;
    // Keeps the request's friend for the connection's last line.
    void NoteSession();
    WebSessions::Session* CurrentSession();
    std::string SessionToken() const;

    WebServer& server_;
    int id_;
    std::unique_ptr<TAsyncSocket> socket_;
    std::string peer_;
    http_parser parser_{};
    std::string input_; // bytes received and not parsed yet
    Request req_;
    Phase phase_ = Phase::Idle;
    bool messageComplete_ = false;
    bool closeAfter_ = false;
    Clock::time_point phaseSince_;
    Clock::time_point lastBytes_;
    std::unique_ptr<WebBody> body_;
    int64_t bodyLeft_ = -1;
    bool bodyFailed_ = false;
    std::string logDoneKeyword_, logDoneParams_, logDone_;
    std::unique_ptr<UploadSink> upload_;
    std::string sessionNickname_;     // of the request being answered, for the log
    bool sessionValid_ = false;       // the request came with a live session
    std::string connectionNickname_;  // the last friend's name a request of this connection had
    bool connectionLoggedIn_ = false; // some request of it came with a live session
    bool disconnectLogged_ = false;
    bool closed_ = false;
    Transport transport_ = Transport::Sniffing;
};
