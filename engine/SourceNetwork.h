// The network a client's address belongs to, as far as the limits against strangers go: its /24
// for IPv4 and its /64 for IPv6, the blocks that one subscriber or one hosting customer usually
// holds. Connections and wrong passwords are counted per address and per such network.
#pragma once

#include <string>

// "192.0.2.0/24", "2001:db8:1:2::/64"; the text itself for what is no numeric address.
std::string SourceNetwork(const std::string& address);
