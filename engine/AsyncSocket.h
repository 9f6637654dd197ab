// TAsyncSocket: the engine's asynchronous TCP socket. Non-blocking OS sockets watched through
// SocketReadiness (one epoll instance, one notifier in Qt's loop); every notification runs on the
// thread of Qt's event loop, one at a time.
//
// Guarantees the engine relies on:
// - Close() of an open socket (listener, connection or connect in progress) runs OnSessionClosed
//   exactly once, synchronously inside Close(), with error 0. No handler runs while the socket
//   is being destroyed.
// - When the peer closes, every byte still received is delivered through OnDataAvailable first;
//   OnSessionClosed then runs with the error number while the connection is still open, and the
//   socket closes itself afterwards.
// - A failed connect raises OnSessionConnected with the error number and then closes the socket
//   (OnSessionClosed with 0).
// - Send() queues into the socket's own buffer and hands to the network what it accepts;
//   OnDataSent runs on a later turn once that buffer has drained (after every Send()).
// - Addr, Port, Proto, LocalAddr, LocalPort, LingerOnOff, LingerTimeout, ComponentOptions and
//   ListenBacklog can change only while the socket is closed (ESocketException otherwise).
// - An exception thrown by a handler inside a notification never reaches Qt's event loop: it is
//   passed to OnBgException (or logged with qWarning) and, unless the hook says otherwise, the
//   socket is aborted.
// - TLS (server side) can start on a connected socket (StartTls): at once on an accepted one, or
//   after a reply that must go out in clear. While the handshake runs no data event fires and
//   what Send() queues waits; afterwards Send, SendDirect, Receive and SendFile encrypt and decrypt
//   underneath, so that the socket's owner never sees TLS (AsyncSocketTls.cpp).
// - A socket closed (or destroyed) inside a notification, its own or another socket's, hears
//   nothing more of what the system reported before; a socket that has paused its reads is not
//   told of incoming data (nor of its peer's close) until it resumes.
// Error numbers use the Winsock numbering (SocketErrors.h).
#pragma once

#include "SocketAddress.h"
#include "SocketReadiness.h"
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

class ListenerPark;
class QObject;
class TAsyncSocket;
class TlsClosing;
class TlsContext;
class TlsSession;
struct SocketTls;

// How StartTls begins a server-side TLS session.
struct TlsStartOptions {
    // Connections of one scope may resume one another's TLS sessions ("" : any of the context).
    std::string sessionScope;
    // A handshake not finished this long after it began fails (0: no limit).
    int handshakeTimeoutMs = 0;
};
// The end of a handshake: Error is empty when it succeeded, otherwise why it failed (the socket
// is then aborted once the handler returns).
using TTlsDoneEvent = std::function<void(TAsyncSocket& Sender, const std::string& Error)>;

enum TSocketState {
    ssClosed,
    ssOpened,
    ssConnecting,
    ssConnected,
    ssListening,
};

enum TSocketLingerOnOff {
    lsLingerNoSet, // leave the system's default (graceful close in the background)
    lsLingerOff,
    lsLingerOn,
};

enum TSocketOption : unsigned {
    soNoReceiveLoop = 1, // one OnDataAvailable per notification, however much has come
    // A listener on 0.0.0.0 takes IPv6 connections too (one socket for both families; an IPv4
    // peer keeps its plain address). Where the system has no IPv6 it listens on IPv4 alone.
    soBothFamilies = 2,
};

class TAsyncSocket : private ReadinessTarget {
public:
    using TSessionEvent = std::function<void(TAsyncSocket& Sender, uint16_t ErrCode)>;
    using TChangeStateEvent =
        std::function<void(TAsyncSocket& Sender, TSocketState OldState, TSocketState NewState)>;
    using TBgExceptionEvent =
        std::function<void(TAsyncSocket& Sender, const std::exception& E, bool& CanClose)>;

    TAsyncSocket();
    explicit TAsyncSocket(const std::string& name);
    virtual ~TAsyncSocket();
    TAsyncSocket(const TAsyncSocket&) = delete;
    TAsyncSocket& operator=(const TAsyncSocket&) = delete;

    std::string Name; // component name ("ServerSocket", "ClientSocket1", "DataSocket1", ...)

    // Properties that can change only while closed.
    const std::string& Addr() const { return FAddr; }
    void SetAddr(const std::string& value);
    const std::string& Port() const { return FPort; } // decimal or a service name ("ftp", "ftp-data")
    void SetPort(const std::string& value);
    const std::string& Proto() const { return FProto; } // "tcp" only
    void SetProto(const std::string& value);
    const std::string& LocalAddr() const { return FLocalAddr; } // bound before connect
    void SetLocalAddr(const std::string& value);
    const std::string& LocalPort() const { return FLocalPort; } // bound before connect
    void SetLocalPort(const std::string& value);
    TSocketLingerOnOff LingerOnOff() const { return FLingerOnOff; }
    void SetLingerOnOff(TSocketLingerOnOff value);
    int LingerTimeout() const { return FLingerTimeout; }
    void SetLingerTimeout(int value);
    unsigned ComponentOptions() const { return FComponentOptions; }
    void SetComponentOptions(unsigned value);
    int ListenBacklog() const { return FListenBacklog; } // SOMAXCONN (the system's limit) by default
    void SetListenBacklog(int value);

    TSocketState State() const { return FState; }

    // The native handle (-1 while closed). Setting it adopts a connected handle (from Accept()).
    int HSocket() const { return FHSocket; }
    virtual void SetHSocket(int handle);

    // Where this socket leaves its listener when it closes, and looks for one when it listens on
    // an explicit port (none by default). The park must outlive the socket's use of it.
    void SetListenerPark(ListenerPark* park) { FListenerPark = park; }

    // Operations.
    void Listen();                     // raises ESocketException
    int Accept();                      // the waiting connection's handle; raises
    int Accept(std::string& fromAddr); // ... and the address it comes from ("192.0.2.7", "::1")
    static void Refuse(int handle);    // closes an accepted handle that no socket adopts
    void Connect();                    // asynchronous; result through OnSessionConnected
    void Close();                      // runs OnSessionClosed(0) once, before it returns
    void Abort();                      // like Close() but resets the connection
    void Shutdown(int how);            // 0 receiving, 1 sending (after the queued bytes), 2 both
    // Stops (true) or restarts the notifications of incoming data, or of waiting connections on a
    // listener; what comes meanwhile waits in the system. A close ends the pause.
    void SetReadPaused(bool paused);
    bool ReadPaused() const { return FReadPaused; }
    int Send(const void* data, int len);         // queues; returns len, or -1 when not connected
    int SendStr(const std::string& text);        // empty text sends nothing
    int Receive(void* buffer, int bufferSize);   // bytes read, 0 at end, -1 nothing/error
    bool AllSent() const;                        // nothing left in the socket's own send buffer
    int64_t BufferedBytes() const;               // bytes waiting in the socket's own send buffer
    int LastError() const { return FLastError; } // Winsock number of the last failed operation

    // For senders that move data themselves (sendfile, several sends per notification):
    // SendDirect hands bytes straight to the network without queuing and gives the count taken
    // (0 when the network takes nothing now, -1 on error with LastError set). RequestDataSent
    // makes OnDataSent run once the socket can take more data.
    int SendDirect(const void* data, int len);
    void RequestDataSent();

    // Sends count bytes of the file from its current position (advancing it) without copying them
    // through the process: bytes sent, 0 at the end of the file, -1 with errno (EAGAIN when the
    // network takes nothing now; EINVAL when this connection cannot, e.g. TLS without the
    // kernel's encryption: read the file and use SendDirect instead).
    int64_t SendFile(int fileFd, size_t count);

    // TLS, server side (AsyncSocketTls.cpp). StartTls begins once the bytes already queued have
    // gone out; done runs when the handshake has finished or failed.
    void StartTls(std::shared_ptr<TlsContext> context, const TlsStartOptions& options, TTlsDoneEvent done);
    bool TlsHandshaking() const;   // started and not finished
    bool TlsActive() const;        // the handshake has finished: what goes through is encrypted
    const TlsSession* Tls() const; // the session (null without TLS)

    // Addresses of the live socket, read from the system ("" while closed). PeerAddr is overridable.
    virtual std::string PeerAddr();
    std::string PeerPort();
    std::string GetXAddr(); // local address of the open socket
    std::string GetXPort(); // local port of the open socket, decimal

    // Events.
    TSessionEvent OnSessionAvailable; // a connection waits to be accepted
    TSessionEvent OnSessionConnected; // connect finished (0) or failed (error)
    TSessionEvent OnSessionClosed;
    TSessionEvent OnDataAvailable;
    TSessionEvent OnDataSent;
    TChangeStateEvent OnChangeState;
    TBgExceptionEvent OnBgException; // a handler threw inside a notification

    // Resolves a port text: decimal or a service name ("ftp" 21, "ftp-data" 20, ...); -1 if unknown.
    static int ResolvePort(const std::string& port, const std::string& proto = "tcp");

protected:
    // Notification hooks; the defaults raise the events. TriggerDataAvailable returns true when
    // the data was handled (otherwise the socket reads and discards it).
    virtual bool TriggerDataAvailable(uint16_t errCode);
    virtual void TriggerSessionConnected(uint16_t errCode);
    virtual void TriggerSessionClosed(uint16_t errCode);
    virtual void TriggerDataSent(uint16_t errCode);
    virtual void TriggerSessionAvailable(uint16_t errCode);
    virtual void HandleBackgroundException(const std::exception& e);

    // For owners whose OnDataAvailable always reads: the socket then does not look ahead before
    // each notification, and learns of the peer's close from that read (it returns 0). A
    // notification may then come with nothing to read.
    void SetReadsInEveryNotification(bool value) { FReadsInEveryNotification = value; }
    // For owners that need OnDataSent only to learn when bytes that had to wait have gone out:
    // a Send() that the network takes whole at once then raises no OnDataSent.
    void SetDataSentOnlyAfterWaiting(bool value) { FDataSentOnlyAfterWaiting = value; }

    bool Destroying() const { return FDestroying; }
    void BeginDestroy() { FDestroying = true; }

private:
    void CheckClosed(const char* what) const;
    void ChangeState(TSocketState newState);
    // Readiness (AsyncSocketReadiness.cpp): the socket's watch, and what it wants to hear.
    // Watches FHSocket; raises ESocketException (the handle then stays the caller's to close).
    void StartWatching(bool readable, bool writable);
    void StopWatching();
    bool Watching() const { return FWatch != SocketReadiness::kNoWatch; }
    void WantRead(bool wanted);
    void WantWrite(bool wanted);
    void Readable() override;
    void Writable() override;
    void InternalClose(bool fireClosed, bool abortive);
    void OnReadReady();
    void ReadWithoutLookingAhead();
    // Remembers what a read that returned N (errno still its own) says of the connection: 0 is
    // the end of the stream, a failure other than "nothing there now" a broken connection.
    void NoteReadEnd(ssize_t n);
    void OnWriteReady();
    void FlushSendBuffer();
    void PeerClosed(int code);
    void ApplyLinger(int fd);
    void PostConnectFailure(int code);
    bool LocalName(SocketAddress& name);
    int OpenListener(const SocketAddress& address, bool bothFamilies);
    template <class F> void Guarded(F&& f);
    // The system's recv and send, or TLS's when it runs (same results and errno).
    ssize_t SocketRecv(void* buffer, size_t size, int flags);
    ssize_t SocketSend(const void* data, size_t size);
    bool SendsNow() const; // not held back by a TLS handshake
    void ShutdownSending();
    // While a handshake runs it takes the socket's notifications: true when it took this one.
    bool TlsTakesNotification();
    void BeginTlsHandshake();
    void AdvanceTlsHandshake();
    void FailTls(const std::string& error);
    // After a read: decrypted bytes that wait inside TLS get a notification of their own (and,
    // once writable, a read that waited until the socket could send).
    void NotifyTlsPending(bool writable = false);
    // Ends TLS, with its close_notify when notifyPeer: true when the descriptor was handed to a
    // TlsClosing, because the close_notify waits for room to send (the caller then leaves it).
    bool EndTls(bool notifyPeer);

    std::string FAddr = "0.0.0.0";
    std::string FPort = "0";
    std::string FProto = "tcp";
    std::string FLocalAddr = "0.0.0.0";
    std::string FLocalPort = "0";
    TSocketLingerOnOff FLingerOnOff = lsLingerNoSet;
    int FLingerTimeout = 0;
    unsigned FComponentOptions = 0;
    int FListenBacklog = SOMAXCONN;

    TSocketState FState = ssClosed;
    int FHSocket = -1;
    int FLastError = 0;
    bool FDestroying = false;
    bool FClosedFired = false; // OnSessionClosed already ran for the current handle
    bool FReadShut = false;    // receiving direction shut down by us
    bool FReadPaused = false;  // notifications of incoming data stopped by the owner
    bool FReceivedInNotify = false;
    bool FReadsInEveryNotification = false;
    bool FDataSentOnlyAfterWaiting = false;
    bool FEndReceived = false; // a Receive() met the end of the stream or a broken connection
    int FEndError = 0;
    bool FShutdownWhenSent = false; // shut the sending direction once FSendBuf has drained
    bool FDataSentWanted = false;
    int FPendingSendError = 0;
    std::string FSendBuf;
    size_t FSendPos = 0;
    std::unique_ptr<QObject> FContext; // owner of queued calls; dropped with the socket
    uint32_t FWatch = SocketReadiness::kNoWatch;
    bool FReadWanted = false;  // told when data (or a connection, or the peer's close) waits
    bool FWriteWanted = false; // told when the network takes more (or a connect has finished)
    ListenerPark* FListenerPark = nullptr;
    int FListenedBacklog = 0;
    bool FListensOnChosenPort = false; // the port was asked for, not left to the system
    // The local address of the open listener or connection: it cannot change, so it is read once.
    SocketAddress FLocalName;
    bool FLocalNameKnown = false;
    std::unique_ptr<SocketTls> FTls; // TLS of the connection (null: plain)
    // Earlier connections of this socket whose close_notify still waits to go out.
    std::vector<std::unique_ptr<TlsClosing>> FTlsClosing;
};
