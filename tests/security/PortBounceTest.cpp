// FTP bounce: PORT may only lead the server's data connection back to the client's own address.
// Any other address, another loopback address of this machine included, and every odd way of
// writing numbers that could alias the client's address are refused without touching the data
// address the client set before.
#include "SecurityFixture.h"

#include "PortArgument.h"

namespace {

using SecurityPortBounce = SecurityFixture;

TEST_F(SecurityPortBounce, OnlyTheClientsOwnAddressIsAccepted) {
    const quint16 port = Start();
    auto client = LoggedIn(port);
    ASSERT_EQ(client->Command("PORT 127,0,0,1,4,1"), "200 Port command successful.");
    const struct {
        const char* argument;
        const char* reply;
    } cases[] = {
        {"127,0,0,2,0,25", "501 Invalid PORT command."},       // this machine, another address
        {"127,1,0,0,0,25", "501 Invalid PORT command."},       // "127.1" written short
        {"0,0,0,0,0,25", "501 Invalid PORT command."},         // every address
        {"255,255,255,255,0,25", "501 Invalid PORT command."}, // broadcast
        {"10,0,0,1,0,25", "501 Invalid PORT command."},        // a third host
        {"192,0,2,7,0,21", "501 Invalid PORT command."},
        {"383,0,0,1,0,25", "501 Invalid PORT command."},                  // 127 + 256
        {"127,0,0,257,0,25", "501 Invalid PORT command."},                // 1 + 256
        {"127,0,0,4294967297,0,25", "501 Invalid PORT command."},         // 1 + 2^32
        {"18446744073709551743,0,0,1,0,25", "501 Invalid PORT command."}, // 127 + 2^64
        {"0177,0,0,1,0,25", "501 Invalid PORT command."},                 // octal 127 is decimal 177
        {"0x7f,0,0,1,0,25", "501 Invalid PORT command."},
        {"+127,0,0,1,0,25", "501 Invalid PORT command."},
        {"-127,0,0,1,0,25", "501 Invalid PORT command."},
        {"1 27,0,0,1,0,25", "501 Invalid PORT command."}, // a blank inside a number
        {"127.0.0.1,0,25", "501 Invalid PORT command."},
        {"127,0,0,1,4294967296,25", "501 Invalid PORT command."}, // port part above 255
        {"127,0,0,1,-1,25", "501 Invalid PORT command."},
        {"127,0,0,1,0,65561", "501 Invalid PORT command."}, // 25 + 65536
        {"127,0,0", "501 Invalid PORT command."},           // missing numbers are 0: 127.0.0.0
        {"", "501 Invalid PORT command."},                  // 0.0.0.0
        {"127,0,0,1\x01,0,25", "501 Invalid PORT command."},
        // The client's own address, but a well-known port: a service there may trust this machine.
        {"127,0,0,1,0,80", "501 Invalid PORT command."},
        {"127,0,0,1,0,25", "501 Invalid PORT command."},
        {"127,0,0,1,3,255", "501 Invalid PORT command."}, // 1023
        {"127,0,0,1,0,0", "501 Invalid PORT command."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client->Command(QStringLiteral("PORT ") + QString::fromLatin1(c.argument)), c.reply)
            << c.argument;
        EXPECT_EQ(server.Client(0)->DataAddr, "127.0.0.1") << c.argument;
        EXPECT_EQ(server.Client(0)->DataPort, "1025") << c.argument;
    }
    // The client's own address in other spellings of the same numbers is still its own address.
    EXPECT_EQ(client->Command("PORT 0127,000,0,01,4,0"), "200 Port command successful.");
    EXPECT_EQ(server.Client(0)->DataAddr, "127.0.0.1");
    EXPECT_EQ(server.Client(0)->DataPort, "1024");
}

TEST_F(SecurityPortBounce, AClientOnAnotherLoopbackAddressCannotNameThisOne) {
    const quint16 port = Start();
    auto client = ConnectedFrom(port, QStringLiteral("127.0.0.2"));
    ASSERT_EQ(client->LoginReply(QStringLiteral("ann"), password).left(4), QStringLiteral("230 "));
    EXPECT_EQ(client->Command("PORT 127,0,0,1,4,1"), "501 Invalid PORT command.");
    EXPECT_EQ(server.Client(0)->DataAddr, "");
    EXPECT_EQ(client->Command("PORT 127,0,0,2,4,1"), "200 Port command successful.");
    EXPECT_EQ(server.Client(0)->DataAddr, "127.0.0.2");
}

TEST(SecurityPortBounceParser, NumbersNeverWrapIntoTheClientsAddress) {
    // The reader on its own, with a peer address that large numbers could wrap into.
    const char* refused[] = {
        "4294967306,0,0,5,4,1",           // 10 + 2^32
        "18446744073709551626,0,0,5,4,1", // 10 + 2^64
        "99999999999999999999999999,0,0,5,4,1",
        "10,0,0,5,1099511627780,1",        // p1 = 4 + 2^40
        "10,0,0,5,4,18446744073709551617", // p2 = 1 + 2^64
    };
    for (const char* text : refused)
        EXPECT_FALSE(ParsePortArgument(text, "10.0.0.5").has_value()) << text;
}

} // namespace
