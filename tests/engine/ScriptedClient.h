// A loopback FTP control-connection client for tests: sends lines and reads reply lines with
// bounded waits while Qt's event loop keeps the server running on the same thread.
#pragma once

#include <string>
#include <vector>

class ScriptedClient {
public:
    ScriptedClient() = default;
    ~ScriptedClient();
    ScriptedClient(const ScriptedClient&) = delete;
    ScriptedClient& operator=(const ScriptedClient&) = delete;

    // Connects to host:port (a numeric IPv4 or IPv6 address); rcvBuf > 0 shrinks the receive
    // buffer first.
    bool Connect(int port, int rcvBuf = 0, const std::string& host = "127.0.0.1");
    void SendRaw(const std::string& bytes); // all bytes, waiting while the network is full
    void SendLine(const std::string& line) { SendRaw(line + "\r\n"); }

    // The next reply line without its CR LF; "<timeout>" or "<closed>" when none comes.
    std::string ReadLine(int timeoutMs = 10000);
    // Sends a line and gives the next reply line.
    std::string Cmd(const std::string& line, int timeoutMs = 10000);
    // True when the server closed the connection (end of stream or reset) within the time.
    bool WaitClosed(int timeoutMs = 10000);
    // True when no complete line arrives while the server handles what is pending.
    bool NoLinePending();
    // Everything received until the server closes (lines split as by ReadLine).
    std::vector<std::string> ReadUntilClosed(int timeoutMs = 10000);
    // Sends USER and PASS and checks the replies.
    bool Login(const std::string& user, const std::string& password);
    void Close();
    // Ends the connection abortively (SO_LINGER 0): the server sees a reset, not a normal close.
    void Reset();
    int Handle() const { return FFd; }

private:
    bool FillOnce(); // reads what is there; false at end of stream or error
    int FFd = -1;
    bool FClosed = false;
    std::string FIn;
};
