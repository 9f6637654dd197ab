/*
 * Counts the held connections by address and by network and picks which one gives way to a
 * newcomer. Add and Remove change the age-ordered map, the index by client and both counters
 * together, so the counts match the entries held. Victim only reads them: the newcomer is not yet
 * counted, and dropping the chosen connection is left to the caller.
 */
#include "LoginPool.h"

#include "SourceNetwork.h"

namespace {

int CountOf(const std::unordered_map<std::string, int>& counts, const std::string& key) {
    const auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

// A key that reaches zero is erased, so the map holds just the addresses or networks present.
void Decrement(std::unordered_map<std::string, int>& counts, const std::string& key) {
    const auto it = counts.find(key);
    if (it != counts.end() && --it->second <= 0) counts.erase(it);
}

bool SameAddress(const std::string& address, int bound, const std::unordered_map<std::string, int>& counts) {
    return bound > 0 && CountOf(counts, address) >= bound;
}

} // namespace

void LoginPool::Add(TFtpCtrlSocket* client, const std::string& address) {
    if (Holds(client)) return;
    const unsigned long long order = next_++;
    Entry entry{client, address, SourceNetwork(address)};
    ++perAddress_[entry.address];
    ++perNetwork_[entry.network];
    order_[client] = order;
    byAge_.emplace(order, std::move(entry));
}

void LoginPool::Remove(TFtpCtrlSocket* client) {
    const auto it = order_.find(client);
    if (it == order_.end()) return;
    const auto entry = byAge_.find(it->second);
    // The counters go first: their keys are strings inside the entry, which the erase below
    // destroys.
    Decrement(perAddress_, entry->second.address);
    Decrement(perNetwork_, entry->second.network);
    byAge_.erase(entry);
    order_.erase(it);
}

TFtpCtrlSocket* LoginPool::OldestWhere(bool (*match)(const Entry&, const std::string&),
                                       const std::string& key) const {
    for (const auto& [order, entry] : byAge_)
        if (match(entry, key)) return entry.client;
    return nullptr;
}

TFtpCtrlSocket* LoginPool::Victim(const std::string& address, const Bounds& bounds) const {
    if (byAge_.empty()) return nullptr;
    if (SameAddress(address, bounds.perAddress, perAddress_))
        return OldestWhere([](const Entry& e, const std::string& k) { return e.address == k; }, address);
    const std::string network = SourceNetwork(address);
    if (SameAddress(network, bounds.perNetwork, perNetwork_))
        return OldestWhere([](const Entry& e, const std::string& k) { return e.network == k; }, network);
    if (bounds.total <= 0 || Count() < bounds.total) return nullptr;
    // The pool is full: the network that holds most of it pays, with its oldest connection.
    const std::string* heaviest = nullptr;
    // With a total of 8, network A holding 3 and B holding 5, B's oldest connection is returned.
    int most = 0;
    for (const auto& [order, entry] : byAge_) { // oldest first: ties go to the older network
        const int count = CountOf(perNetwork_, entry.network);
        if (count > most) {
            most = count;
            heaviest = &entry.network;
        }
    }
    // heaviest is set here: the pool is not empty, and a held entry's network counts at least 1.
    return OldestWhere([](const Entry& e, const std::string& k) { return e.network == k; }, *heaviest);
}
