// The connections that have not logged in yet. They draw from a pool of their own, bounded in all
// and per address and per network (SourceNetwork.h), so that strangers who connect and never log
// in cannot hold the places of logged-in friends. When a newcomer finds the pool full, it is not
// refused: the oldest connection of the address, of the network, or of the network that holds the
// most of the pool makes room for it (early drop). A friend's connection, which logs in within a
// moment, therefore gets in however fast strangers come, unless they come from as many networks
// as the pool has places.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

class TFtpCtrlSocket;

class LoginPool {
public:
    struct Bounds {
        int total = 0; // 0 or less: no bound
        int perNetwork = 0;
        int perAddress = 0;
    };

    void Add(TFtpCtrlSocket* client, const std::string& address);
    void Remove(TFtpCtrlSocket* client); // logged in or gone; nothing when not held
    bool Holds(const TFtpCtrlSocket* client) const { return order_.count(client) != 0; }
    int Count() const { return static_cast<int>(byAge_.size()); }

    // The connection to drop so that one more from `address` fits within `bounds`; nullptr when
    // there is room.
    TFtpCtrlSocket* Victim(const std::string& address, const Bounds& bounds) const;

private:
    struct Entry {
        TFtpCtrlSocket* client;
        std::string address;
        std::string network;
    };
    TFtpCtrlSocket* OldestWhere(bool (*match)(const Entry&, const std::string&),
                                const std::string& key) const;

    std::map<unsigned long long, Entry> byAge_; // oldest first
    std::unordered_map<const TFtpCtrlSocket*, unsigned long long> order_;
    std::unordered_map<std::string, int> perAddress_;
    std::unordered_map<std::string, int> perNetwork_;
    unsigned long long next_ = 0;
};
