// A small FTP server built from the engine, for tests that drive real FTP clients against it.
//   ftp_test_server --root DIR [--password PW] [--port N] [--pasv-range START SIZE]
// Any user name logs in with the password; the home directory is DIR and no client may leave it.
// Prints "PORT <n>" on its own line once it listens, then serves until it is killed or its
// standard input closes.
#include "FtpServer.h"
#include "NativePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string root, password = "secret", port = "0";
    int pasvStart = 0, pasvSize = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--root" && i + 1 < argc)
            root = QDir(argv[++i]).absolutePath().toStdString();
        else if (arg == "--password" && i + 1 < argc)
            password = argv[++i];
        else if (arg == "--port" && i + 1 < argc)
            port = argv[++i];
        else if (arg == "--pasv-range" && i + 2 < argc) {
            pasvStart = std::atoi(argv[++i]);
            pasvSize = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: %s --root DIR [--password PW] [--port N] [--pasv-range START SIZE]\n",
                         argv[0]);
            return 2;
        }
    }
    if (root.empty()) {
        std::fprintf(stderr, "--root is required\n");
        return 2;
    }
    std::string home = NativePath::ToEngine(root);
    if (home.back() != '\\') home += '\\';

    TFtpServer server;
    server.Addr = "127.0.0.1";
    server.Port = port;
    server.SetPasvPortRangeStart(pasvStart);
    server.SetPasvPortRangeSize(pasvSize);
    server.OnAuthenticate = [&](TFtpServer&, TFtpCtrlSocket& client, const TFtpString&, const TFtpString& pw,
                                bool& authenticated) {
        authenticated = pw == password;
        if (authenticated) client.HomeDir = home;
    };
    server.OnChangeDirectory = [](TFtpServer&, TFtpCtrlSocket& client, const TFtpString& dir, bool& allowed) {
        allowed = client.IsInsideHomeDir(dir);
    };
    auto inside = [](TFtpServer&, TFtpCtrlSocket& client, TFtpString& path, bool& allowed) {
        allowed = client.IsInsideHomeDir(path);
    };
    server.OnValidateGet = inside;
    server.OnValidatePut = inside;
    server.OnValidateSize = inside;
    server.OnValidateDele = inside;
    server.OnValidateRmd = inside;
    server.OnValidateRnFr = inside;
    server.OnValidateRnTo = inside;
    server.OnMakeDirectory = [](TFtpServer&, TFtpCtrlSocket& client, const TFtpString& dir, bool& allowed) {
        allowed = client.IsInsideHomeDir(dir);
    };
    try {
        server.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot listen: %s\n", e.what());
        return 1;
    }
    std::printf("PORT %s\n", server.ServerSocket->GetXPort().c_str());
    std::fflush(stdout);

    // Ends when the test that started it closes our standard input (or dies).
    QSocketNotifier stdinWatch(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinWatch, &QSocketNotifier::activated, [&] {
        char buf[256];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) app.quit();
    });
    return app.exec();
}
