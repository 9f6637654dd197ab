// Nobody leaves the shared folder: CWD, CDUP and file arguments go through the engine's own
// handlers and path builder (SetDirectory, BuildFilePath) with the access policy attached as the
// program attaches it, and every path that the engine's IsInsideHomeDir or the policy's
// "inside the shared folder" rule accepts is mapped to its native path and checked here by a
// normalisation of its own, done as the operating system will read the path: the text up to the
// first zero byte, "/" separated, "." ignored, ".." one level up (never above the root). The
// result must be the shared folder or lie below it; anything else aborts.
//
// Input: byte 0 chooses the shared folder; the rest is a list of operations separated by LF (a
// control line cannot hold an LF). An operation's first byte chooses CWD, CDUP or a file argument
// (as RETR, STOR, DELE, LIST... build it); the rest is the argument.
#include "FtpServer.h"
#include "NativePath.h"
#include "core/AccessPolicy.h"
#include "core/ActivityLog.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kFolders[] = {"/srv/share", "/srv/Share/sub/", "/home/ann/my share", "/s"};
constexpr size_t kFolderCount = sizeof kFolders / sizeof kFolders[0];

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    std::fprintf(stderr, "home dir: %s: ", what.c_str());
    for (unsigned char c : path)
        std::fprintf(stderr, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

// The components the operating system walks for a native path.
std::vector<std::string> OsComponents(const std::string& native) {
    const std::string text = native.substr(0, native.find('\0'));
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

struct Fixture {
    ActivityLog log{[](const QStringList&) {}};
    std::vector<std::unique_ptr<AccessPolicy>> policies;
    TFtpServer server;
    AccessPolicy* policy = nullptr;

    Fixture() {
        for (const char* folder : kFolders) {
            ConsoleSettings s;
            s.sharedFolder = [folder] { return QString::fromUtf8(folder); };
            s.password = [] { return QStringLiteral("pw"); };
            s.allowCreateDirectories = s.allowDeleteDirectories = s.allowUpload = s.allowDeleteFiles =
                s.allowRename = [] { return true; };
            policies.push_back(std::make_unique<AccessPolicy>(s, log));
        }
        server.OnChangeDirectory = [this](TFtpServer&, TFtpCtrlSocket& c, const TFtpString& d, bool& a) {
            policy->ChangeDirectory(c, d, a);
        };
    }
};

// Aborts when an accepted engine path leaves the folder once the system reads it.
void CheckInside(const std::string& enginePath, const std::vector<std::string>& home) {
    const auto native = NativePath::FromEngine(enginePath);
    if (!native) return; // names no place on this system
    const std::vector<std::string> parts = OsComponents(*native);
    if (parts.size() < home.size() || !std::equal(home.begin(), home.end(), parts.begin()))
        Fail("accepted path resolves outside the shared folder", enginePath);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    if (size < 1) return 0;
    const size_t which = data[0] % kFolderCount;
    f.policy = f.policies[which].get();
    const std::vector<std::string> home = OsComponents(kFolders[which]);

    TFtpCtrlSocket client;
    client.HomeDir = f.policy->SharedFolder();
    if (client.HomeDir.empty()) Fail("shared folder refused", kFolders[which]);
    client.Directory = client.HomeDir;
    client.FtpState = ftpcReady;

    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string op = input.substr(start, end - start);
        start = end + 1;
        if (op.empty()) continue;
        TFtpString keyword, params = op.substr(1), answer;
        switch (static_cast<unsigned char>(op[0]) % 3) {
        case 0:
            keyword = "CWD";
            f.server.CommandCWD(client, keyword, params, answer);
            break;
        case 1:
            keyword = "CDUP";
            f.server.CommandCDUP(client, keyword, params, answer);
            break;
        default: {
            TFtpString path;
            try {
                path = f.server.BuildFilePath(client, client.Directory, params);
            } catch (const std::exception&) {
                continue;
            }
            if (client.IsInsideHomeDir(path) || f.policy->IsInsideSharedFolder(path)) CheckInside(path, home);
            continue;
        }
        }
        // The directory a friend ends up in after CWD or CDUP, refused or not.
        if (answer.rfind("250 ", 0) == 0 || client.IsInsideHomeDir(client.Directory) ||
            f.policy->IsInsideSharedFolder(client.Directory))
            CheckInside(client.Directory, home);
    }
    return 0;
}
