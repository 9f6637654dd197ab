/*
 * Hands out passive ports from a table with one byte per port, where index i stands for port
 * start_ + i. Take marks a byte, Release clears it, and the setters refuse a change that would
 * lose or shift a mark.
 */
#include "PasvPortTable.h"

#include <algorithm>
#include <stdexcept>

void TPasvPortTable::SetStart(int value) {
    if (value < 0 || value > 65535)
        throw std::range_error("Invalid PasvPortRangeStart " + std::to_string(value) + ".");
    if (value == start_) return;
    // A new start would make existing marks stand for other ports, so one taken port blocks it.
    if (AnyTaken()) throw std::runtime_error("Unable to change PasvPortRangeStart when port is in use.");
    start_ = value;
}

void TPasvPortTable::SetSize(int value) {
    if (value < 0 || value > 65535)
        throw std::range_error("Invalid PasvPortRangeSize " + std::to_string(value) + ".");
    if (value == Size()) return;
    // Growing drops no port; shrinking is refused only when the part cut off holds a taken one.
    if (value < Size() && std::any_of(table_.begin() + value, table_.end(), [](uint8_t b) { return b != 0; }))
        throw std::runtime_error("Unable to change PasvPortRangeSize when port is in use.");
    table_.resize(static_cast<size_t>(value), 0);
}

std::string TPasvPortTable::Take() {
    if (!InForce()) return "0";
    auto free = std::find(table_.begin(), table_.end(), 0);
    if (free == table_.end()) return {};
    *free = 1;
    // With start 50000 and the first two ports taken, index 2 gives "50002".
    return std::to_string(start_ + (free - table_.begin()));
}

void TPasvPortTable::Release(int port) {
    if (port >= start_ && port - start_ < Size()) table_[static_cast<size_t>(port - start_)] = 0;
}

bool TPasvPortTable::IsTaken(int port) const {
    return port >= start_ && port - start_ < Size() && table_[static_cast<size_t>(port - start_)] != 0;
}

bool TPasvPortTable::AnyTaken() const {
    return std::any_of(table_.begin(), table_.end(), [](uint8_t b) { return b != 0; });
}
