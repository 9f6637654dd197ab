#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The passive port range of a server and its table of taken ports, shared by all clients.
// The range is in force only when both its start and its size are non-zero.
class TPasvPortTable {
public:
    int Start() const { return start_; }
    int Size() const { return static_cast<int>(table_.size()); }
    bool InForce() const { return start_ != 0 && !table_.empty(); }

    // The last port of the range lies above 65535: no listener can have such a port.
    bool EndsAbovePortLimit() const { return InForce() && start_ + Size() - 1 > 65535; }

    // Checked setters: a value outside 0..65535 raises std::range_error ("Invalid
    // PasvPortRangeStart %d."); a change that would drop a taken port raises std::runtime_error.
    void SetStart(int value);
    void SetSize(int value);

    // The port for a new passive listener: the lowest free port of the range, now marked taken;
    // "0" (any port) when the range is not in force; empty when every port is taken.
    std::string Take();

    // Gives a port back; ports outside the range are ignored.
    void Release(int port);

    bool IsTaken(int port) const;
    bool AnyTaken() const;

private:
    int start_ = 0;
    std::vector<uint8_t> table_;
};
