// A logged-in scripted client on the test server, with the helpers that the data-side tests share:
// files in the home folder, and whole transfers in passive or active mode.
#pragma once

#include "DataPeer.h"
#include "FtpTestServer.h"
#include "ScriptedClient.h"

#include <gtest/gtest.h>

#include <string>

class DataFixture : public ::testing::Test {
protected:
    void SetUp() override;

    TFtpServer& Server() { return FSrv.Server(); }
    // The server's object for the (first) logged-in client.
    TFtpCtrlSocket& ServerClient() { return *Server().Client(0); }

    std::string HomeNative() const { return FSrv.HomeNative(); }
    std::string HomeEngine() const { return FSrv.HomeEngine(); }
    std::string Native(const std::string& name) const { return HomeNative() + "/" + name; }
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const; // "<missing>" when there is no such file
    bool Exists(const std::string& name) const;

    // PASV (passive) or PORT towards a new listener of peer (active); gives the reply.
    std::string Prepare(DataPeer& peer, bool passive);

    struct Transfer {
        std::string first; // the reply to the command
        std::string data;  // what came over the data connection
        std::string last;  // the closing reply
    };
    // A download or listing command from start to end.
    Transfer Download(const std::string& command, bool passive);
    // An upload command from start to end: sends bytes, then closes the data connection.
    Transfer Upload(const std::string& command, const std::string& bytes, bool passive);

    FtpTestServer FSrv;
    ScriptedClient Ctl;
};

// Bytes of the given size holding every byte value (once the size allows).
std::string Pattern(size_t size, unsigned seed = 1);

// Runs each test of a suite derived from it in passive and in active mode.
class DataModeTest : public DataFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool Passive() const { return GetParam(); }
};

#define BRINDLE_BOTH_MODES(suite)                                                                            \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Modes, suite, ::testing::Values(true, false),                                                        \
        [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Passive" : "Active"; })
