// A TLS client for tests that run the server in the same thread: OpenSSL over a non-blocking
// connected socket, every wait turning Qt's event loop and bounded by a deadline.
#pragma once

#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;

class TlsTestClient {
public:
    struct Options {
        std::string authorityPem;      // verify the server against this authority ("" : no check)
        std::string verifyName;        // the name or address the certificate must carry
        std::string serverName;        // SNI ("" : none)
        std::vector<std::string> alpn; // offered protocols
        int maxVersion = 0;            // TLS1_2_VERSION to stay at 1.2 (0: the highest)
        SSL_SESSION* resume = nullptr; // a session to resume (not taken over)
        std::string groups;            // key-exchange groups, first = the key share ("" : the system's)
    };

    // Over the connected socket fd, which stays the caller's (a non-blocking one is expected).
    TlsTestClient(int fd, const Options& options);
    ~TlsTestClient();
    TlsTestClient(const TlsTestClient&) = delete;
    TlsTestClient& operator=(const TlsTestClient&) = delete;

    // True once established; otherwise false with the reason in `error`.
    bool Handshake(int timeoutMs = 10000);
    bool Write(const std::string& bytes, int timeoutMs = 10000);
    // The next line without CR LF; "<closed>" or "<timeout>" when none comes.
    std::string ReadLine(int timeoutMs = 10000);
    // Sends a line and reads one reply line.
    std::string Cmd(const std::string& line, int timeoutMs = 10000);
    // The next count bytes; fewer when the stream ends or the time runs out first.
    std::string Read(size_t count, int timeoutMs = 10000);
    // Everything until the server ends the stream (closeNotified tells how it ended).
    std::string ReadAll(int timeoutMs = 30000);
    // Ends the stream with close_notify (as clients do after an upload).
    void Shutdown();

    std::string PeerFingerprint() const; // SHA-256, colon-separated hexadecimal pairs
    std::string Alpn() const;
    std::string Version() const;
    bool Resumed() const;
    std::string Group() const;                         // the key exchange's group ("X25519", "P-256", …)
    int ClientHellos() const { return clientHellos_; } // 2 after a HelloRetryRequest
    SSL_SESSION* Session() const; // a new reference (SSL_SESSION_free it); null when none
    SSL* Raw() const { return ssl_; }

    std::string error;
    std::string wire;           // every byte that crossed the socket, both ways, as the network saw it
    bool closeNotified = false; // the server ended with close_notify
    bool ended = false;         // the stream has ended (close_notify, close or error)

private:
    // Runs op until it succeeds or fails for good; >0 bytes, 0 at the end, -1 on error or time-out.
    int Retry(int timeoutMs, int (*op)(SSL*, void*, int), void* buffer, int size);
    bool Fill(int timeoutMs); // reads more into pending_

    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_;
    std::string pending_;
    int clientHellos_ = 0;
};

// A connected non-blocking TCP socket to 127.0.0.1:port (or -1), waited for with the event loop.
int ConnectLoopback(int port, const std::string& host = "127.0.0.1");
