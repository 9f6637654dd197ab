// Line assembly of the control connection: a byte stream arrives in arbitrary pieces through a
// real socket (one end of an in-process socket pair adopted by the control socket) and the lines
// handed to the dispatcher are checked against a model that reads the whole stream at once.
//
// Input: byte 0-1 choose RcvSize, byte 2 the largest piece, byte 3 the seed of the piece sizes and
// of how many notifications run after each piece; the rest is the stream.
// Checked: every line is at most RcvSize - 2 bytes; the lines are exactly those of the model (the
// stream cut at LF, a CR before the LF removed unless it is the whole line, and "OVER" in place of
// every RcvSize - 1 bytes that hold no LF), so no byte of the input invents or loses a line,
// whatever the pieces.
#include "FtpCtrlSocket.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

class FeedSocket : public TFtpCtrlSocket {
public:
    std::vector<std::string> lines;
    void FireCommand(char* CmdBuf, int CmdLen) override {
        if (CmdBuf[CmdLen] != 0) {
            std::fprintf(stderr, "line not closed by a zero byte\n");
            std::abort();
        }
        lines.emplace_back(CmdBuf, static_cast<size_t>(CmdLen));
    }
    void Notify() { TriggerDataAvailable(0); }
};

std::vector<std::string> ModelLines(const std::string& s, int rcvSize, bool* hello) {
    *hello = false;
    std::vector<std::string> out;
    const size_t cap = static_cast<size_t>(rcvSize - 1);
    size_t p = 0;
    for (;;) {
        // A TLS handshake record where a line begins: the internal TLSHELLO line, after which the
        // server closes the connection, so nothing later counts.
        if (rcvSize > 11 && p < s.size() && s[p] == '\x16') {
            out.emplace_back("TLSHELLO");
            *hello = true;
            return out;
        }
        const size_t window = std::min(cap, s.size() - p);
        const size_t lf = s.find('\n', p);
        if (lf != std::string::npos && lf < p + window) {
            std::string line = s.substr(p, lf - p);
            if (line.size() > 1 && line.back() == '\r') line.pop_back();
            out.push_back(line);
            p = lf + 1;
        } else if (s.size() - p >= cap) {
            out.emplace_back("OVER");
            p += cap;
        } else {
            return out;
        }
    }
}

int Pending(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "line assembly: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int rcvSize = 7 + ((data[0] | data[1] << 8) % 2100);
    if (data[0] == 0xff) rcvSize = 2048; // the default size stays well covered
    const size_t maxPiece = data[2] == 0 ? 65536 : data[2];
    uint32_t rng = data[3] * 2654435761u + 1;
    auto next = [&rng] {
        rng = rng * 1103515245u + 12345u;
        return rng >> 8;
    };
    const std::string stream(reinterpret_cast<const char*>(data + 4), size - 4);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) Fail("no socket pair");
    {
        FeedSocket sock;
        sock.SetRcvSize(rcvSize);
        sock.SetHSocket(fds[0]);
        size_t sent = 0;
        while (sent < stream.size()) {
            const size_t piece = std::min<size_t>(stream.size() - sent, 1 + next() % maxPiece);
            if (send(fds[1], stream.data() + sent, piece, 0) != static_cast<ssize_t>(piece))
                Fail("send failed");
            sent += piece;
            // Zero or more notifications now; the level-triggered notifier repeats until drained.
            for (unsigned n = next() % 3; n > 0 && Pending(fds[0]) > 0; --n)
                sock.Notify();
        }
        while (Pending(fds[0]) > 0)
            sock.Notify();

        for (const std::string& line : sock.lines)
            if (line.size() > static_cast<size_t>(rcvSize - 2)) Fail("line longer than RcvSize - 2");
        if (sock.CommandCount != static_cast<int>(sock.lines.size())) Fail("CommandCount wrong");
        bool hello = false;
        const std::vector<std::string> model = ModelLines(stream, rcvSize, &hello);
        std::vector<std::string> lines = sock.lines;
        if (hello && lines.size() > model.size()) lines.resize(model.size()); // closed after TLSHELLO
        if (lines != model) Fail("lines differ from the stream's lines");
    }
    close(fds[1]);
    return 0;
}
