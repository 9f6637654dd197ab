#include "SocketReadiness.h"

#include "SocketErrors.h"

#include <QObject>
#include <QSocketNotifier>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/epoll.h>
#include <unistd.h>
#include <vector>

namespace {

// Ready sockets taken from the kernel in one pass; the rest wait for the next pass, after Qt's
// timers and posted events have had their turn.
constexpr int BatchSize = 256;

constexpr uint8_t WantsReadable = 1;
constexpr uint8_t WantsWritable = 2;

struct Slot {
    ReadinessTarget* target = nullptr; // null while the slot is free
    int fd = -1;
    uint32_t generation = 0; // grows each time the slot is freed: older reports are stale
    uint8_t wanted = 0;
    uint8_t registered = 0; // the events the kernel has for it; 0: not in the instance
};

// What the kernel hands back for a report: the slot and its generation at the time it was asked.
uint64_t Token(uint32_t index, uint32_t generation) {
    return (static_cast<uint64_t>(generation) << 32) | index;
}

class Instance {
public:
    Instance() {
        fd_ = epoll_create1(EPOLL_CLOEXEC);
        if (fd_ < 0) throw ESocketException(WinsockErrorFromErrno(errno), "epoll_create1");
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] { RunPass(); });
    }

    ~Instance() {
        notifier_.reset();
        ::close(fd_);
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    static Instance* Current() { return current_; }
    static Instance& Make() {
        if (!current_) current_ = new Instance();
        return *current_;
    }

    uint32_t Add(int fd, ReadinessTarget& target) {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        Slot& s = slots_[index];
        s.target = &target;
        s.fd = fd;
        s.wanted = 0;
        s.registered = 0;
        ++watched_;
        return index;
    }

    void Want(uint32_t index, uint8_t wanted) {
        if (index >= slots_.size() || !slots_[index].target) return;
        Slot& s = slots_[index];
        s.wanted = wanted;
        const uint8_t events = wanted;
        if (events == s.registered) return;
        epoll_event ev{};
        ev.events = ((events & WantsReadable) ? EPOLLIN : 0u) | ((events & WantsWritable) ? EPOLLOUT : 0u);
        ev.data.u64 = Token(index, s.generation);
        // Wanting nothing takes the socket out: the kernel reports a hang-up or an error whatever
        // the events asked for, and a paused socket must not be reported at every pass.
        const int op = events == 0 ? EPOLL_CTL_DEL : s.registered == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        if (epoll_ctl(fd_, op, s.fd, &ev) < 0) {
            qWarning("Socket readiness: cannot watch descriptor %d: %s", s.fd, std::strerror(errno));
            if (op != EPOLL_CTL_ADD) epoll_ctl(fd_, EPOLL_CTL_DEL, s.fd, nullptr);
            s.registered = 0;
            return;
        }
        s.registered = events;
    }

    void Remove(uint32_t index) {
        if (index >= slots_.size() || !slots_[index].target) return;
        Slot& s = slots_[index];
        if (s.registered != 0) epoll_ctl(fd_, EPOLL_CTL_DEL, s.fd, nullptr);
        const uint32_t generation = s.generation + 1;
        s = Slot{};
        s.generation = generation;
        free_.push_back(index);
        --watched_;
        EndIfUnused();
    }

    int Descriptor() const { return fd_; }
    int Watched() const { return watched_; }

private:
    // One pass: what the kernel reports ready now, each told to its socket if that socket still
    // wants to hear it.
    static void RunPass() {
        Instance* self = current_;
        if (!self) return;
        epoll_event events[BatchSize];
        const int n = epoll_wait(self->fd_, events, BatchSize, 0);
        ++self->passes_;
        for (int i = 0; i < n; ++i) {
            const auto index = static_cast<uint32_t>(events[i].data.u64);
            const auto generation = static_cast<uint32_t>(events[i].data.u64 >> 32);
            const uint32_t what = events[i].events;
            if (what & (EPOLLIN | EPOLLHUP | EPOLLERR)) self->Tell(index, generation, WantsReadable);
            if (what & (EPOLLOUT | EPOLLHUP | EPOLLERR)) self->Tell(index, generation, WantsWritable);
        }
        --self->passes_;
        self->EndIfUnused();
    }

    void Tell(uint32_t index, uint32_t generation, uint8_t what) {
        // Looked up afresh for each report: a handler may have ended this watch or any other,
        // or made new ones (which may move the table).
        if (index >= slots_.size()) return;
        const Slot& s = slots_[index];
        if (s.generation != generation || !s.target || !(s.wanted & what)) return;
        if (what == WantsReadable)
            s.target->Readable();
        else
            s.target->Writable();
    }

    // The instance and its notifier go with the last socket, but not inside a pass (the pass
    // still reads the table): the pass's end does it then.
    void EndIfUnused() {
        if (watched_ > 0 || passes_ > 0 || current_ != this) return;
        current_ = nullptr;
        delete this;
    }

    static thread_local Instance* current_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    int watched_ = 0;
    int passes_ = 0; // passes running (a handler may run a nested event loop)
};

thread_local Instance* Instance::current_ = nullptr;

} // namespace

uint32_t SocketReadiness::Watch(int fd, ReadinessTarget& target) {
    return Instance::Make().Add(fd, target);
}

void SocketReadiness::Want(uint32_t watch, bool readable, bool writable) {
    if (Instance* i = Instance::Current())
        i->Want(watch, static_cast<uint8_t>((readable ? WantsReadable : 0) | (writable ? WantsWritable : 0)));
}

void SocketReadiness::Unwatch(uint32_t watch) {
    if (watch == kNoWatch) return;
    if (Instance* i = Instance::Current()) i->Remove(watch);
}

int SocketReadiness::Descriptor() {
    const Instance* i = Instance::Current();
    return i ? i->Descriptor() : -1;
}

int SocketReadiness::Watched() {
    const Instance* i = Instance::Current();
    return i ? i->Watched() : 0;
}
