// brindle-share's standard output written without ever waiting for it. A terminal that scrolls
// slowly, or a pipe nobody reads, must not stall the server: what the descriptor does not take at
// once is kept, up to a bound, and written as soon as it takes more. Lines beyond the bound are
// dropped and counted, and in their place comes one line that says how many. What is written
// keeps its order.
#pragma once

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QSocketNotifier;

class TerminalWriter {
public:
    static constexpr size_t kDefaultBound = 256 * 1024;

    explicit TerminalWriter(int fd, size_t bound = kDefaultBound);
    ~TerminalWriter();
    TerminalWriter(const TerminalWriter&) = delete;
    TerminalWriter& operator=(const TerminalWriter&) = delete;

    // The writer of standard output.
    static TerminalWriter& Standard();

    // Each line with its newline; writes what the descriptor takes now, keeps the rest.
    void Write(const QStringList& lines);
    // Before the program ends: waits at most `ms` for the descriptor to take what is kept.
    void Finish(int ms);

    size_t Kept() const { return kept_.size() - sent_; }

    // "… 12 log lines not written: the terminal did not keep up".
    static QString DroppedLine(int64_t count);

private:
    void Keep(const QByteArray& bytes);
    void Drain();
    void WatchForRoom(bool on);

    int fd_;
    size_t bound_;
    std::string kept_; // bytes not written yet start at sent_
    size_t sent_ = 0;
    int64_t dropped_ = 0;
    bool gone_ = false;     // nobody reads any more (the reader closed its end)
    bool finished_ = false; // after Finish: what the descriptor does not take at once is kept
    std::unique_ptr<QSocketNotifier> room_;
};
