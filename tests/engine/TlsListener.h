// A TLS listener for the socket layer's tests: on 127.0.0.1, it adopts each connection and starts
// TLS on it at once (or leaves that to the test), keeping each handshake's outcome and what the
// connections received.
#pragma once

#include "AsyncSocket.h"
#include "TestCertificates.h"
#include "TlsContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

inline std::shared_ptr<const TlsCredential> Credential(const TestCertificate& c) {
    std::string error;
    auto credential = TlsCredential::FromPem(c.certificatePem, c.keyPem, error);
    EXPECT_TRUE(credential) << error;
    return credential;
}

struct TlsListener {
    TAsyncSocket server{"ServerSocket"};
    std::shared_ptr<TlsContext> context;
    TlsStartOptions options;
    std::vector<std::unique_ptr<TAsyncSocket>> accepted;
    std::vector<std::string> outcomes; // "" for a finished handshake, else the error
    std::string received;
    bool startTls = true;

    explicit TlsListener(std::shared_ptr<const TlsCredential> credential)
        : context(std::make_shared<TlsContext>(std::move(credential))) {
        server.SetAddr("127.0.0.1");
        server.SetPort("0");
        server.OnSessionAvailable = [this](TAsyncSocket& s, uint16_t) {
            auto conn = std::make_unique<TAsyncSocket>("Conn");
            conn->SetHSocket(s.Accept());
            conn->OnDataAvailable = [this](TAsyncSocket& c, uint16_t) {
                char buf[1000]; // smaller than a record: the rest of it waits inside TLS
                int n = c.Receive(buf, sizeof buf);
                if (n > 0) received.append(buf, static_cast<size_t>(n));
            };
            if (startTls)
                conn->StartTls(context, options, [this](TAsyncSocket&, const std::string& error) {
                    outcomes.push_back(error);
                });
            accepted.push_back(std::move(conn));
        };
        server.Listen();
    }
    int Port() { return std::stoi(server.GetXPort()); }
};

// A descriptor closed at the end of its scope.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};
