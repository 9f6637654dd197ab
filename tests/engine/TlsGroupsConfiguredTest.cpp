// The key-exchange group the server picks when the system's configuration allows only some
// groups: the program runs under a configuration of OpenSSL's (OPENSSL_CONF) that allows the
// groups its `Groups` line names, and the server never uses another, whatever the client offers.
#include "EventPump.h"
#include "TlsGroups.h"
#include "TlsListener.h"
#include "TlsSession.h"
#include "TlsTestClient.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The groups the configuration in force allows, as its `Groups = …` line gives them.
std::string AllowedGroups() {
    const char* path = std::getenv("OPENSSL_CONF");
    std::ifstream file(path ? path : "");
    for (std::string line; std::getline(file, line);)
        if (line.rfind("Groups = ", 0) == 0) return line.substr(9);
    return "";
}

} // namespace

TEST(TlsGroupsConfigured, TheServerKeepsToTheGroupsTheSystemAllows) {
    const std::string allowed = AllowedGroups();
    ASSERT_NE(allowed, "") << "run with OPENSSL_CONF naming one of tests/engine/tls-groups-*.cnf";
    TlsListener l(Credential(SignedByTestAuthority({"127.0.0.1"})));
    struct Case {
        const char* allowed;
        const char* groups; // the client's, in its order; its key share is for the first
        int maxVersion;
        const char* expect; // "": no handshake
        int clientHellos;
    };
    const Case cases[] = {
        {"P-384", "P-384:P-521:P-256:X25519", 0, "P-384", 1},
        {"P-384", "X25519:P-256", 0, "", 0},
        {"P-384", "P-256:P-384:X25519", TLS1_2_VERSION, "P-384", 1},
        // X25519 is not allowed: a client that supports it and P-256 is asked for P-256.
        {"P-384:P-256", "P-384:P-521:P-256:X25519", 0, "P-256", 2},
        {"P-384:P-256", "X25519:P-384", 0, "P-384", 2}, // the one allowed group it supports
        {"P-384:P-256", "X25519", 0, "", 0},
        {"P-384:P-256", "X25519:P-384:P-256", TLS1_2_VERSION, "P-256", 1},
    };
    int run = 0;
    for (const Case& c : cases) {
        if (allowed != c.allowed) continue;
        ++run;
        SCOPED_TRACE(std::string(c.groups) + (c.maxVersion ? " at TLS 1.2" : ""));
        const size_t before = l.outcomes.size();
        Fd fd(ConnectLoopback(l.Port()));
        TlsTestClient::Options o;
        o.groups = c.groups;
        o.maxVersion = c.maxVersion;
        TlsTestClient client(fd.fd, o);
        const bool established = client.Handshake();
        ASSERT_TRUE(PumpUntil([&] { return l.outcomes.size() > before; }));
        if (*c.expect == '\0') {
            EXPECT_FALSE(established);
            EXPECT_NE(l.outcomes.back(), "");
            continue;
        }
        ASSERT_TRUE(established) << client.error;
        EXPECT_EQ(client.Group(), c.expect);
        EXPECT_EQ(l.accepted.back()->Tls()->Group(), c.expect);
        EXPECT_EQ(client.ClientHellos(), c.clientHellos);
    }
    EXPECT_GT(run, 0) << "no case for the groups " << allowed;
}
