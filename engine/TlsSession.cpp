#include "TlsSession.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One TLS record carries at most this much of the caller's data.
constexpr size_t RecordPayload = 16 << 10;

// Holds back partial segments while a run of records is written, so that the kernel sends them
// in full segments instead of one segment per record (the socket sends without delay otherwise),
// and lets the rest go when the run ends.
void HoldSegments(int fd, bool hold) {
    const int value = hold ? 1 : 0;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

} // namespace

TlsSession::TlsSession(std::shared_ptr<TlsContext> context, int fd, const std::string& sessionScope)
    : context_(std::move(context)), fd_(fd) {
    note_.context = context_.get();
    ssl_ = context_ && context_->Raw() ? SSL_new(context_->Raw()) : nullptr;
    if (!ssl_) {
        error_ = TlsErrorText("TLS is not available");
        broken_ = true;
        return;
    }
    SSL_set_app_data(ssl_, &note_);
    SSL_set_fd(ssl_, fd);
    SSL_set_accept_state(ssl_);
    if (!sessionScope.empty()) {
        const size_t n = std::min<size_t>(sessionScope.size(), SSL_MAX_SID_CTX_LENGTH);
        SSL_set_session_id_context(ssl_, reinterpret_cast<const unsigned char*>(sessionScope.data()),
                                   static_cast<unsigned>(n));
    }
}

TlsSession::~TlsSession() {
    SSL_free(ssl_);
}

TlsSession::Step TlsSession::Handshake() {
    if (established_) return Step::Done;
    if (!ssl_ || broken_) return Step::Failed;
    ERR_clear_error();
    errno = 0;
    const int rc = SSL_do_handshake(ssl_);
    if (rc == 1) {
        established_ = true;
        return Step::Done;
    }
    const int err = SSL_get_error(ssl_, rc);
    if (err == SSL_ERROR_WANT_READ) return Step::WantRead;
    if (err == SSL_ERROR_WANT_WRITE) return Step::WantWrite;
    broken_ = true;
    const int sysErrno = errno;
    const unsigned long code = ERR_peek_last_error();
    if (!note_.error.empty()) {
        error_ = note_.error;
        ERR_clear_error();
    } else if (err == SSL_ERROR_SYSCALL || ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        error_ = sysErrno != 0 && sysErrno != EAGAIN
                     ? std::string("the connection failed during the TLS handshake")
                     : std::string("the client left during the TLS handshake");
    } else {
        error_ = TlsErrorText("TLS handshake failed");
    }
    return Step::Failed;
}

ssize_t TlsSession::Failure(int rc, bool reading) {
    const int sysErrno = errno;
    const int err = SSL_get_error(ssl_, rc);
    switch (err) {
    case SSL_ERROR_WANT_READ:
        ERR_clear_error();
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_WANT_WRITE:
        ERR_clear_error();
        if (reading) readWantsWrite_ = true;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        ERR_clear_error();
        if (reading) {
            readEnded_ = true;
            return 0;
        }
        errno = EPIPE;
        return -1;
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        broken_ = true;
        if (sysErrno == 0 && reading) {
            endedWithoutNotify_ = readEnded_ = true;
            return 0;
        }
        errno = sysErrno != 0 ? sysErrno : EPIPE;
        return -1;
    default: {
        const unsigned long code = ERR_peek_last_error();
        broken_ = true;
        if (reading && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ERR_clear_error();
            endedWithoutNotify_ = readEnded_ = true;
            return 0;
        }
        error_ = TlsErrorText("TLS stream broken");
        errno = ECONNRESET;
        return -1;
    }
    }
}

ssize_t TlsSession::Read(void* buffer, size_t size) {
    return Take(buffer, size, false);
}

ssize_t TlsSession::Peek(void* buffer, size_t size) {
    return Take(buffer, size, true);
}

ssize_t TlsSession::Take(void* buffer, size_t size, bool keep) {
    if (readEnded_) return 0;
    if (!established_ || broken_) {
        errno = broken_ ? ECONNRESET : EAGAIN;
        return -1;
    }
    ERR_clear_error();
    errno = 0;
    readWantsWrite_ = false;
    size_t n = 0;
    const int rc = keep ? SSL_peek_ex(ssl_, buffer, size, &n) : SSL_read_ex(ssl_, buffer, size, &n);
    if (rc == 1) return static_cast<ssize_t>(n);
    return Failure(rc, true);
}

ssize_t TlsSession::Write(const void* data, size_t size) {
    if (!established_ || broken_) {
        errno = broken_ ? EPIPE : EAGAIN;
        return -1;
    }
    // Each call of SSL_write_ex writes one record (partial writes are enabled): go on while
    // the socket takes them, so that a large block costs one turn of the event loop, not one
    // turn per 16 KiB record.
    const auto* bytes = static_cast<const unsigned char*>(data);
    const bool run = size > RecordPayload;
    if (run) HoldSegments(fd_, true);
    size_t total = 0;
    // A record written leaves the error queue empty: it is cleared once for the whole run.
    ERR_clear_error();
    while (total < size) {
        errno = 0;
        size_t n = 0;
        const int rc = SSL_write_ex(ssl_, bytes + total, size - total, &n);
        if (rc == 1) {
            total += n;
            continue;
        }
        const ssize_t failed = Failure(rc, false);
        if (total == 0) {
            const int failedErrno = errno;
            if (run) HoldSegments(fd_, false);
            errno = failedErrno;
            return failed;
        }
        break; // what was written counts; an error stays recorded and ends the next call
    }
    if (run) HoldSegments(fd_, false);
    return static_cast<ssize_t>(total);
}

ssize_t TlsSession::SendFile(int fileFd, size_t count) {
    if (!established_ || broken_ || !KernelSends()) {
        errno = EINVAL;
        return -1;
    }
    const off_t offset = ::lseek(fileFd, 0, SEEK_CUR);
    if (offset < 0) return -1;
    ERR_clear_error();
    errno = 0;
    const ossl_ssize_t n = SSL_sendfile(ssl_, fileFd, offset, std::min<size_t>(count, INT_MAX), 0);
    if (n > 0) {
        ::lseek(fileFd, offset + n, SEEK_SET);
        return static_cast<ssize_t>(n);
    }
    if (n == 0) return 0;
    return Failure(static_cast<int>(n), false);
}

bool TlsSession::HasPending() const {
    return ssl_ && established_ && !broken_ && SSL_pending(ssl_) > 0;
}

bool TlsSession::Shutdown() {
    if (!ssl_ || !established_ || broken_ || shutdownSent_) return true;
    // A second call after a wait sends the close_notify that the first one could not; once it
    // has gone out no call follows, since that one would wait for the peer's.
    ERR_clear_error();
    const int rc = SSL_shutdown(ssl_);
    const bool waits = rc < 0 && SSL_get_error(ssl_, rc) == SSL_ERROR_WANT_WRITE;
    ERR_clear_error();
    shutdownSent_ = !waits;
    return !waits;
}

std::string TlsSession::Version() const {
    return ssl_ && established_ ? SSL_get_version(ssl_) : "";
}

std::string TlsSession::Cipher() const {
    const char* name = ssl_ && established_ ? SSL_get_cipher_name(ssl_) : nullptr;
    return name ? name : "";
}

std::string TlsSession::Group() const {
    return ssl_ && established_
               ? TlsGroups::NameOfNegotiated(static_cast<int>(SSL_get_negotiated_group(ssl_)))
               : "";
}

std::string TlsSession::Alpn() const {
    const unsigned char* p = nullptr;
    unsigned n = 0;
    if (ssl_) SSL_get0_alpn_selected(ssl_, &p, &n);
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

std::string TlsSession::ServerName() const {
    const char* name = ssl_ ? SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name) : nullptr;
    return name ? name : "";
}

bool TlsSession::Resumed() const {
    return ssl_ && established_ && SSL_session_reused(ssl_) == 1;
}

bool TlsSession::KernelSends() const {
    return ssl_ && established_ && BIO_get_ktls_send(SSL_get_wbio(ssl_)) == 1;
}
