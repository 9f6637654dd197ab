/*
 * Speaks TLS as a client over a connected non-blocking socket, in the same thread as the server
 * under test. Whenever OpenSSL cannot go on, the code turns the event loop so that the server can
 * act, then tries again until a deadline. Reads and writes share one such retry loop, which notes
 * in `error`, `ended` and `closeNotified` how the connection finished. Decrypted bytes gather in
 * `pending_`, from which lines and counted reads are cut, while a filter below SSL records the
 * encrypted bytes in both directions.
 */
#include "TlsTestClient.h"

#include "EventPump.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A filter between SSL and the socket that keeps a copy of every byte in the client's `wire`.
BIO_METHOD* RecordingMethod() {
    // Made once and kept for the whole process, as creating it reserves a new BIO type number.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_FILTER, "recording");
        BIO_meth_set_write(m, [](BIO* b, const char* data, int n) {
            BIO_clear_retry_flags(b);
            int done = BIO_write(BIO_next(b), data, n);
            // Records what the socket took, not what was offered: after a short write the rest is
            // offered again and would otherwise appear twice.
            if (done > 0) static_cast<std::string*>(BIO_get_data(b))->append(data, static_cast<size_t>(done));
            // Passes the socket's "try again" state up. Without it SSL_get_error would report a
            // socket that is merely not ready as a failure.
            BIO_copy_next_retry(b);
            return done;
        });
        BIO_meth_set_read(m, [](BIO* b, char* data, int n) {
            BIO_clear_retry_flags(b);
            int done = BIO_read(BIO_next(b), data, n);
            if (done > 0) static_cast<std::string*>(BIO_get_data(b))->append(data, static_cast<size_t>(done));
            BIO_copy_next_retry(b);
            return done;
        });
        // Control requests such as a flush go straight to the next BIO.
        BIO_meth_set_ctrl(
            m, [](BIO* b, int cmd, long num, void* ptr) { return BIO_ctrl(BIO_next(b), cmd, num, ptr); });
        BIO_meth_set_create(m, [](BIO* b) {
            // OpenSSL refuses to read or write through a BIO that is not marked initialized.
            BIO_set_init(b, 1);
            return 1;
        });
        return m;
    }();
    return method;
}

} // namespace

TlsTestClient::TlsTestClient(int fd, const Options& options) : fd_(fd) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (options.maxVersion) SSL_CTX_set_max_proto_version(ctx_, options.maxVersion);
    // The failure is kept in `error`, and Handshake then returns false before sending anything.
    if (!options.groups.empty() && SSL_CTX_set1_groups_list(ctx_, options.groups.c_str()) != 1)
        error = "unknown groups " + options.groups;
    // Without an authority the verify mode keeps OpenSSL's default for clients, in which a failed
    // certificate check does not stop the handshake.
    if (!options.authorityPem.empty()) {
        BIO* bio =
            BIO_new_mem_buf(options.authorityPem.data(), static_cast<int>(options.authorityPem.size()));
        X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        // The store takes its own reference, so ours is released next.
        X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx_), ca);
        X509_free(ca);
        BIO_free(bio);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    }
    ssl_ = SSL_new(ctx_);
    BIO* recording = BIO_new(RecordingMethod());
    BIO_set_data(recording, &wire);
    // BIO_NOCLOSE leaves the descriptor open when the SSL object is freed: closing it remains the
    // caller's task.
    BIO* socket = BIO_new_socket(fd_, BIO_NOCLOSE);
    BIO_push(recording, socket);
    // One chain serves both directions, and the SSL object now owns it; SSL_free in the destructor
    // releases both BIOs.
    SSL_set_bio(ssl_, recording, recording);
    SSL_set_connect_state(ssl_);
    if (!options.serverName.empty()) SSL_set_tlsext_host_name(ssl_, options.serverName.c_str());
    if (!options.verifyName.empty()) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
        // Tried as an address first; a name such as "localhost" does not parse as one and is set
        // as a host name.
        if (!X509_VERIFY_PARAM_set1_ip_asc(param, options.verifyName.c_str()))
            X509_VERIFY_PARAM_set1_host(param, options.verifyName.c_str(), 0);
    }
    if (!options.alpn.empty()) {
        // ALPN wants each name preceded by its length in one byte: "ftp" and "h2" become 3 "ftp" 2
        // "h2". A name must therefore have 1 to 255 bytes. This local hides the member `wire`.
        std::string wire;
        for (const std::string& p : options.alpn) {
            wire += static_cast<char>(p.size());
            wire += p;
        }
        SSL_set_alpn_protos(ssl_, reinterpret_cast<const unsigned char*>(wire.data()),
                            static_cast<unsigned>(wire.size()));
    }
    if (options.resume) SSL_set_session(ssl_, options.resume);
    SSL_set_msg_callback_arg(ssl_, &clientHellos_);
    SSL_set_msg_callback(ssl_,
                         [](int written, int, int type, const void* bytes, size_t size, SSL*, void* count) {
                             // Counts the ClientHello messages sent. In TLS 1.3 a server that asks
                             // for another key share makes the client send a second one, giving 2.
                             if (written && type == SSL3_RT_HANDSHAKE && size > 0 &&
                                 *static_cast<const unsigned char*>(bytes) == SSL3_MT_CLIENT_HELLO)
                                 ++*static_cast<int*>(count);
                         });
}

TlsTestClient::~TlsTestClient() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
}

bool TlsTestClient::Handshake(int timeoutMs) {
    if (!error.empty()) return false; // the client could not be set up
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // SSL_get_error also looks at the thread's error queue, so an old entry would distort its
        // answer.
        ERR_clear_error();
        const int rc = SSL_do_handshake(ssl_);
        if (rc == 1) return true;
        const int err = SSL_get_error(ssl_, rc);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
            const unsigned long code = ERR_get_error();
            error = code ? ERR_reason_error_string(code) ? ERR_reason_error_string(code) : "handshake failed"
                         : "the server closed the connection during the handshake";
            // Adds the reason the certificate was rejected, which the general handshake error does
            // not tell.
            const long verify = SSL_get_verify_result(ssl_);
            if (verify != X509_V_OK) error += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
            return false;
        }
        if (deadline.hasExpired()) {
            error = "<timeout>";
            return false;
        }
        // The server runs in this thread, so it cannot answer until the event loop turns.
        PumpPending();
    }
}

// Repeats `op` with the same buffer and size, as OpenSSL requires after an unfinished write. Gives
// the byte count, 0 when the connection ended without a queued error, and -1 on a time-out or a
// queued error.
int TlsTestClient::Retry(int timeoutMs, int (*op)(SSL*, void*, int), void* buffer, int size) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        ERR_clear_error();
        const int rc = op(ssl_, buffer, size);
        if (rc > 0) return rc;
        const int err = SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_ZERO_RETURN) {
            // The server sent a close_notify, which sets a proper TLS end apart from a connection
            // that just stops.
            closeNotified = true;
            ended = true;
            return 0;
        }
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
            const unsigned long code = ERR_get_error();
            const char* reason = code ? ERR_reason_error_string(code) : nullptr;
            error = reason ? reason : "connection ended";
            ended = true;
            return code ? -1 : 0;
        }
        // A time-out leaves `ended` alone, since the connection itself has not finished.
        if (deadline.hasExpired()) {
            error = "<timeout>";
            return -1;
        }
        PumpPending();
    }
}

bool TlsTestClient::Write(const std::string& bytes, int timeoutMs) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Pieces of at most 1 MiB keep the size within an int: 3000000 bytes go as 1048576,
        // 1048576 and 902848. The time-out applies to each piece, not to the whole text.
        const int n = Retry(
            timeoutMs, [](SSL* s, void* b, int n) { return SSL_write(s, b, n); },
            const_cast<char*>(bytes.data() + done),
            static_cast<int>(std::min<size_t>(bytes.size() - done, 1 << 20)));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Adds the result of one successful read, which may be less than a caller needs; callers therefore
// loop.
bool TlsTestClient::Fill(int timeoutMs) {
    char buffer[65536];
    const int n = Retry(
        timeoutMs, [](SSL* s, void* b, int n) { return SSL_read(s, b, n); }, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
}

std::string TlsTestClient::Read(size_t count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // One deadline covers the whole call, so each Fill gets just the time left, but at least 1 ms.
    while (pending_.size() < count && !deadline.hasExpired())
        if (!Fill(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) break;
    // May be short: with 4 bytes pending when the time runs out, a request for 10 gives those 4.
    std::string bytes = pending_.substr(0, std::min(count, pending_.size()));
    pending_.erase(0, bytes.size());
    return bytes;
}

std::string TlsTestClient::ReadLine(int timeoutMs) {
    for (;;) {
        const size_t lf = pending_.find('\n');
        if (lf != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            // Drops the line feed too: "OK\r\nNext" gives "OK" and leaves "Next" for later reads.
            pending_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // An unfinished line stays in `pending_`; a TLS error is reported as "<closed>" as well.
        if (!Fill(timeoutMs)) return error == "<timeout>" ? "<timeout>" : "<closed>";
    }
}

std::string TlsTestClient::Cmd(const std::string& line, int timeoutMs) {
    if (!Write(line + "\r\n", timeoutMs)) return "<closed>";
    return ReadLine(timeoutMs);
}

std::string TlsTestClient::ReadAll(int timeoutMs) {
    // The time-out starts afresh with each read, so it bounds the silence between reads and not
    // the whole call.
    while (Fill(timeoutMs)) {
    }
    std::string out;
    out.swap(pending_);
    return out;
}

void TlsTestClient::Shutdown() {
    ERR_clear_error();
    // One call sends our close_notify without waiting for the server's; the socket stays open.
    SSL_shutdown(ssl_);
}

std::string TlsTestClient::PeerFingerprint() const {
    X509* cert = SSL_get1_peer_certificate(ssl_);
    if (!cert) return "";
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    X509_digest(cert, EVP_sha256(), md, &n);
    X509_free(cert);
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        if (i) out += ':';
        // High half first: 0xA5 gives "A5". The 32 bytes of SHA-256 make 95 characters with the
        // colons.
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

std::string TlsTestClient::Alpn() const {
    const unsigned char* p = nullptr;
    unsigned n = 0;
    SSL_get0_alpn_selected(ssl_, &p, &n);
    // The name has no terminating null, so its length is needed.
    return p ? std::string(reinterpret_cast<const char*>(p), n) : "";
}

std::string TlsTestClient::Version() const {
    return SSL_get_version(ssl_);
}

bool TlsTestClient::Resumed() const {
    return SSL_session_reused(ssl_) == 1;
}

std::string TlsTestClient::Group() const {
    const int nid = static_cast<int>(SSL_get_negotiated_group(ssl_));
    if (nid <= 0) return "";
    // Prefers the NIST name, "P-256" instead of "prime256v1"; groups without one, such as X25519,
    // fall through to OpenSSL's short name.
    if (const char* nist = EC_curve_nid2nist(nid)) return nist;
    const char* name = OBJ_nid2sn(nid);
    return name ? name : "group " + std::to_string(nid);
}

SSL_SESSION* TlsTestClient::Session() const {
    // The caller gets a reference of its own and must release it with SSL_SESSION_free. TLS 1.3
    // tickets come after the handshake, so read something first if the session is to be resumed.
    return SSL_get1_session(ssl_);
}

// Takes numeric addresses; a name such as "localhost" gives -1. The descriptor returned is
// non-blocking and the caller's to close.
int ConnectLoopback(int port, const std::string& host) {
    sockaddr_storage target{};
    socklen_t size = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        size = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        size = sizeof *v6;
    } else {
        return -1;
    }
    int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A non-blocking connect normally reports EINPROGRESS; the wait below finds out how it went.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), size) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    const bool connected = PumpUntil([&] {
        int err = 0;
        socklen_t len = sizeof err;
        // Reading SO_ERROR also clears it, so a refused connection shows its error once.
        // getpeername, which fails until the socket is connected, keeps the next round from taking
        // it for a success.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        sockaddr_storage peer{};
        socklen_t plen = sizeof peer;
        return err == 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) == 0;
    });
    if (!connected) {
        ::close(fd);
        return -1;
    }
    return fd;
}
