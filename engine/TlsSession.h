// One socket's TLS (server side): the handshake, then reading and writing in the manner of
// recv/send on a non-blocking socket, so that the socket layer can put it under its own calls.
//
// Results: a count of bytes; 0 at the end of the stream (the peer's close_notify, or its close of
// the connection); -1 with errno EAGAIN when the network or the handshake needs to wait, or
// ECONNRESET when the TLS stream is broken (Error() tells why).
#pragma once

#include "TlsContext.h"

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>

class TlsSession {
public:
    enum class Step { Done, WantRead, WantWrite, Failed };

    // A session on the connected socket fd. sessionScope names the connections that may resume
    // one another's sessions (a control connection and its data connections); "" for any.
    TlsSession(std::shared_ptr<TlsContext> context, int fd, const std::string& sessionScope);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Advances the handshake as far as the network allows.
    Step Handshake();
    bool Established() const { return established_; }

    ssize_t Read(void* buffer, size_t size);
    ssize_t Peek(void* buffer, size_t size);
    ssize_t Write(const void* data, size_t size);
    // Sends count bytes of the file from its current position (which it advances) when the kernel
    // encrypts for this connection; otherwise -1 with errno EINVAL, and the caller reads and
    // writes instead.
    ssize_t SendFile(int fileFd, size_t count);
    // Decrypted bytes wait inside the session: the socket will not report them as readable.
    bool HasPending() const;
    // The last Read or Peek waits until the socket can send (a reply the protocol owes first).
    bool ReadWantsWrite() const { return readWantsWrite_; }
    // The peer ended the stream by closing the connection without TLS's own end (close_notify).
    bool EndedWithoutNotify() const { return endedWithoutNotify_; }
    // A read has met the end of the stream: every later read gives 0 at once. The socket may not
    // report it as readable again (the peer may wait for our close_notify with the connection open).
    bool ReadEnded() const { return readEnded_; }

    // Sends TLS's end of the stream (close_notify) without waiting: true once it has gone out or
    // cannot be sent at all, false while it waits for the socket to take it (call again then).
    bool Shutdown();

    const std::string& Error() const { return error_; } // why the handshake or the stream failed
    std::string Version() const;                        // "TLSv1.3"
    std::string Cipher() const;
    std::string Group() const;      // the key exchange's group ("X25519", "P-256")
    std::string Alpn() const;       // the application protocol chosen ("" when none)
    std::string ServerName() const; // the SNI host name the client asked for
    bool Resumed() const;           // the handshake resumed an earlier session
    bool KernelSends() const;       // the kernel encrypts what is sent (kernel TLS)
    // The credential presented (null before the ClientHello).
    const TlsCredential* Credential() const { return note_.credential.get(); }
    // The handshake showed a validator the context's answer (TlsContext::SetAnswerFor) and is all
    // the connection was for.
    bool AnswerOnly() const { return note_.answerOnly; }

private:
    // errno and the result for a failed SSL call of a read (reading) or a write.
    ssize_t Failure(int rc, bool reading);
    ssize_t Take(void* buffer, size_t size, bool keep); // Read, or Peek when keep is true

    std::shared_ptr<TlsContext> context_;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    TlsHandshakeNote note_;
    bool established_ = false;
    bool shutdownSent_ = false;
    bool readWantsWrite_ = false;
    bool endedWithoutNotify_ = false;
    bool readEnded_ = false;
    bool broken_ = false; // a fatal error: no more TLS records may be sent
    std::string error_;
};
