// The key-exchange group the server picks, over real loopback handshakes: among the groups the
// system's configuration allows, X25519 and then P-256 before the slower ones, asking a client
// that sent a slower key share for a fast one; and ClientHellos whose group list is malformed.
#include "TlsGroups.h"
#include "EventPump.h"
#include "ScriptedClient.h"
#include "TlsListener.h"
#include "TlsSession.h"
#include "TlsTestClient.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

std::string U16(size_t v) {
    return Bytes({static_cast<int>(v >> 8 & 0xff), static_cast<int>(v & 0xff)});
}

std::string Extension(uint16_t type, const std::string& body) {
    return U16(type) + U16(body.size()) + body;
}

// A TLS 1.3 ClientHello record with the given supported_groups and key_share extension bodies.
std::string ClientHello(const std::string& supportedGroups, const std::string& keyShare) {
    const std::string extensions = Extension(0x002b, Bytes({2, 0x03, 0x04})) +       // TLS 1.3
                                   Extension(0x000d, U16(2) + Bytes({0x04, 0x03})) + // ECDSA P-256 SHA-256
                                   Extension(0x000a, supportedGroups) + Extension(0x0033, keyShare);
    const std::string body = Bytes({0x03, 0x03}) + std::string(32, '\x5a') + Bytes({0}) + U16(2) +
                             Bytes({0x13, 0x01}) + Bytes({1, 0}) + U16(extensions.size()) + extensions;
    const std::string handshake = Bytes({1, 0}) + U16(body.size()) + body;
    return Bytes({0x16, 0x03, 0x01}) + U16(handshake.size()) + handshake;
}

std::string GroupList(std::initializer_list<uint16_t> groups) {
    std::string list;
    for (uint16_t g : groups)
        list += U16(g);
    return U16(list.size()) + list;
}

// The random of a ServerHello that is a HelloRetryRequest.
const std::string kRetryRandom =
    Bytes({0xcf, 0x21, 0xad, 0x74, 0xe5, 0x9a, 0x61, 0x11, 0xbe, 0x1d, 0x8c, 0x02, 0x1e, 0x65, 0xb8, 0x91,
           0xc2, 0xa2, 0x11, 0x16, 0x7a, 0xbb, 0x8c, 0x5e, 0x07, 0x9e, 0x09, 0xe2, 0xc8, 0xa8, 0x33, 0x9c});

// The length a record's header (the first five bytes) gives.
size_t RecordSize(const std::string& bytes) {
    return static_cast<size_t>(static_cast<unsigned char>(bytes[3])) << 8 |
           static_cast<unsigned char>(bytes[4]);
}

// What the server's first record says: an alert, a HelloRetryRequest naming a group, or else.
std::string FirstAnswer(const std::string& bytes) {
    auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() < 5) return "nothing";
    if (at(0) == 0x15) return "alert";
    if (bytes.size() < 5 + 4 + 2 + 32 + 1 || at(0) != 0x16 || at(5) != 2) return "something else";
    if (bytes.compare(11, 32, kRetryRandom) != 0) return "server hello";
    size_t i = 43;
    i += 1 + at(i) + 2 + 1; // session id, cipher suite, compression
    const size_t end = i + 2 + (static_cast<size_t>(at(i)) << 8 | at(i + 1));
    for (i += 2; i + 4 <= end && end <= bytes.size();) {
        const unsigned type = at(i) << 8 | at(i + 1);
        const size_t size = static_cast<size_t>(at(i + 2)) << 8 | at(i + 3);
        if (type == 0x0033 && size == 2) return "retry for " + std::to_string(at(i + 4) << 8 | at(i + 5));
        i += 4 + size;
    }
    return "retry without a group";
}

} // namespace

TEST(TlsGroups, TheServerPicksTheFastGroupsTheClientSupportsAndAsksForThemWhenNeeded) {
    TlsListener l(Credential(SignedByTestAuthority({"127.0.0.1"})));
    struct Case {
        const char* groups; // the client's, in its order; its key share is for the first
        int maxVersion;
        const char* expect;
        int clientHellos; // 2: the server asked for another key share
    };
    const Case cases[] = {
        {"P-384:P-521:P-256:X25519", 0, "X25519", 2},
        {"P-384:P-256", 0, "P-256", 2},
        {"X25519:P-256:P-384", 0, "X25519", 1},
        {"P-256:X25519", 0, "P-256", 1}, // a fast share already: no extra round trip
        {"P-384", 0, "P-384", 1},
        {"P-521:P-384", 0, "P-521", 1},
        {"P-384:P-521:P-256:X25519", TLS1_2_VERSION, "X25519", 1},
        {"P-384:P-256", TLS1_2_VERSION, "P-256", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.groups) + (c.maxVersion ? " at TLS 1.2" : ""));
        const size_t before = l.outcomes.size();
        Fd fd(ConnectLoopback(l.Port()));
        TlsTestClient::Options o;
        o.groups = c.groups;
        o.maxVersion = c.maxVersion;
        TlsTestClient client(fd.fd, o);
        ASSERT_TRUE(client.Handshake()) << client.error;
        ASSERT_TRUE(PumpUntil([&] { return l.outcomes.size() > before; }));
        EXPECT_EQ(l.outcomes.back(), "");
        EXPECT_EQ(client.Group(), c.expect);
        EXPECT_EQ(l.accepted.back()->Tls()->Group(), c.expect);
        EXPECT_EQ(client.ClientHellos(), c.clientHellos);
    }
}

TEST(TlsGroups, AClientHelloWithAMalformedGroupListIsRefusedAndTheServerGoesOn) {
    TlsListener l(Credential(SignedByTestAuthority({"127.0.0.1"})));
    const std::string p384Share =
        U16(2 + 2 + 97) + U16(0x0018) + U16(97) + Bytes({4}) + std::string(96, '\x01');
    struct Case {
        const char* name;
        std::string supportedGroups;
        std::string answer;
    };
    const Case cases[] = {
        {"list longer than the extension", U16(8) + U16(0x001d), "alert"},
        {"odd length", U16(3) + U16(0x001d) + Bytes({0}), "alert"},
        {"empty list", U16(0), "alert"},
        {"no list at all", "", "alert"},
        // Unknown groups (a GREASE value) are passed over; the slow share is answered with a
        // request for X25519.
        {"unknown, P-384 and X25519", GroupList({0x0a0a, 0x0018, 0x001d}), "retry for 29"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClient raw;
        ASSERT_TRUE(raw.Connect(l.Port()));
        raw.SendRaw(ClientHello(c.supportedGroups, p384Share));
        std::string answer;
        ASSERT_TRUE(PumpUntil([&] {
            const bool closed = raw.Read();
            answer = raw.received.toStdString();
            return closed || (answer.size() >= 5 && answer.size() >= 5 + RecordSize(answer));
        }));
        EXPECT_EQ(FirstAnswer(answer), c.answer);
    }
    Fd fd(ConnectLoopback(l.Port()));
    TlsTestClient client(fd.fd, {});
    EXPECT_TRUE(client.Handshake()) << client.error;
}

TEST(TlsGroups, ReadsOnlyAWellFormedGroupList) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<uint16_t> groups;
    };
    const Case cases[] = {
        {"two groups", GroupList({0x0018, 0x001d}), {0x0018, 0x001d}},
        {"unknown groups kept in order", GroupList({0x0a0a, 0x0017}), {0x0a0a, 0x0017}},
        {"empty list", U16(0), {}},
        {"no length", "", {}},
        {"half a length", Bytes({0}), {}},
        {"list longer than the body", U16(4) + U16(0x001d), {}},
        {"list shorter than the body", U16(2) + U16(0x001d) + U16(0x0017), {}},
        {"odd length", U16(3) + U16(0x001d) + Bytes({0}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the body's size, so that a read past it is caught under the sanitizers.
        std::vector<unsigned char> body(c.body.begin(), c.body.end());
        EXPECT_EQ(TlsGroups::ReadSupportedGroups(body.data(), body.size()), c.groups);
    }
}
