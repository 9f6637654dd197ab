// The client's end of a data connection for the engine tests: connects to a passive port or
// listens for the server's active connection, and moves bytes with bounded waits while Qt's event
// loop keeps the server running on the same thread.
#pragma once

#include <string>

class DataPeer {
public:
    DataPeer() = default;
    ~DataPeer();
    DataPeer(const DataPeer&) = delete;
    DataPeer& operator=(const DataPeer&) = delete;

    // Receive buffer asked for before connecting or accepting (0: the system's default). A small
    // one keeps a download from running ahead of what the test has read.
    int RcvBuf = 0;

    // Connects to the address of a "227 Entering Passive Mode (h,h,h,h,p,p)." reply.
    bool ConnectPassive(const std::string& reply227, int timeoutMs = 5000);
    // The port (h,h,h,h,p,p) of a new listener on 127.0.0.1, for PORT.
    std::string ListenActive();
    // Waits for the server's active connection.
    bool AcceptActive(int timeoutMs = 5000);
    // Connects when the reply is a 227, otherwise accepts (active mode).
    bool Open(bool passive, const std::string& reply227, int timeoutMs = 5000);

    // Everything until the server closes the connection; *closed tells whether it did in time.
    std::string ReadAll(int timeoutMs = 20000, bool* closed = nullptr);
    // At most max bytes, whatever arrives within the time.
    std::string ReadSome(size_t max, int timeoutMs = 5000);
    bool SendAll(const std::string& bytes, int timeoutMs = 20000);
    // Ends the connection: a normal close, or a reset.
    void Close();
    void Reset();
    bool Connected() const { return FFd >= 0; }
    int Handle() const { return FFd; }
    // Port of the server's end (the passive port, or the source port of an active connection).
    int ServerPort() const;

private:
    int FFd = -1;
    int FListenFd = -1;
};
