/*
 * Runs the scripted FTP client through login and through whole transfers, and checks files
 * directly on disk. A transfer goes through Prepare, the command, the data connection and then the
 * closing reply. Replies share one control connection, so each must be read in turn or the next
 * check sees the wrong one.
 */
#include "DataTestFixture.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

void DataFixture::SetUp() {
    FSrv.Start();
    ASSERT_TRUE(Ctl.Connect(FSrv.Port()));
    ASSERT_EQ(Ctl.ReadLine(), "220 FTP Server ready.");
    ASSERT_TRUE(Ctl.Login("ann", "secret"));
}

void DataFixture::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Native(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
}

std::string DataFixture::ReadFile(const std::string& name) const {
    std::ifstream in(Native(name), std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool DataFixture::Exists(const std::string& name) const {
    struct stat st {};
    return ::stat(Native(name).c_str(), &st) == 0;
}

std::string DataFixture::Prepare(DataPeer& peer, bool passive) {
    if (passive) {
        std::string reply = Ctl.Cmd("PASV");
        // rfind with start position 0 can match only at the beginning, so this is a prefix test;
        // the port numbers after it vary.
        EXPECT_EQ(reply.rfind("227 Entering Passive Mode (127,0,0,1,", 0), 0u) << reply;
        return reply;
    }
    // The listener exists before PORT is sent, so the server has something to connect to as soon
    // as it starts the transfer.
    std::string reply = Ctl.Cmd("PORT " + peer.ListenActive());
    EXPECT_EQ(reply, "200 Port command successful.");
    return reply;
}

DataFixture::Transfer DataFixture::Download(const std::string& command, bool passive) {
    DataPeer peer;
    std::string prepared = Prepare(peer, passive);
    Transfer t;
    t.first = Ctl.Cmd(command);
    // Without a 150 there is no transfer to wait for; data and last stay empty.
    if (t.first.rfind("150 ", 0) != 0) return t;
    EXPECT_TRUE(peer.Open(passive, prepared)) << command;
    bool closed = false;
    t.data = peer.ReadAll(20000, &closed);
    EXPECT_TRUE(closed) << command;
    t.last = Ctl.ReadLine(10000);
    return t;
}

DataFixture::Transfer DataFixture::Upload(const std::string& command, const std::string& bytes,
                                          bool passive) {
    DataPeer peer;
    std::string prepared = Prepare(peer, passive);
    Transfer t;
    t.first = Ctl.Cmd(command);
    if (t.first.rfind("150 ", 0) != 0) return t;
    EXPECT_TRUE(peer.Open(passive, prepared)) << command;
    EXPECT_TRUE(peer.SendAll(bytes)) << command;
    // Closing the connection is what marks the end of the uploaded file, so it has to precede the
    // wait for the closing reply.
    peer.Close();
    t.last = Ctl.ReadLine(10000);
    return t;
}

// The first 256 bytes count from 0 to 255; later ones are the top byte of a 32-bit generator that
// wraps on overflow. The result is repeatable, and a shorter pattern is a prefix of a longer one
// with the same seed. Up to 256 bytes the seed makes no difference.
std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        if (i < 256) {
            s[i] = static_cast<char>(i);
        } else {
            x = x * 1664525u + 1013904223u;
            s[i] = static_cast<char>(x >> 24);
        }
    }
    return s;
}
