// The dispatcher's split of a command line into keyword and parameter text, and its replies to
// lines whose keyword is empty or unknown. The line (any bytes, zero bytes included) goes to
// TFtpServer::DispatchCommand as the line assembly hands it over.
//
// Checked against a model written here: telnet escapes undone (255 255 is one 255, 255 and any
// other byte vanish), blanks and tabs skipped, the keyword is the run of ASCII letters and digits
// that follows, in upper case, and the parameter is the rest after the blanks behind the keyword.
// A known keyword is answered by the command hook (so no handler touches the file system); any
// other line gets exactly one "500 ... command not understood." reply.
#include "FtpServer.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

const std::set<std::string> kKnown = {
    "PORT", "STOR", "RETR", "CWD",  "XPWD", "PWD",  "USER", "PASS",    "LIST", "NLST", "TYPE",
    "SYST", "QUIT", "DELE", "SIZE", "REST", "RNFR", "RNTO", "MKD",     "RMD",  "ABOR", "PASV",
    "NOOP", "CDUP", "APPE", "STRU", "XMKD", "XRMD", "MDTM", "MODE",    "OVER", "STOU", "FEAT",
    "OPTS", "EPSV", "EPRT", "AUTH", "PBSZ", "PROT", "CCC",  "TLSHELLO"};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "command split: %s\n", what);
    std::abort();
}

bool AsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void ModelSplit(const std::string& line, std::string& keyword, std::string& params) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (static_cast<unsigned char>(line[i]) != 255) {
            text += line[i];
        } else if (i + 1 < line.size()) {
            if (static_cast<unsigned char>(line[i + 1]) == 255) text += line[i];
            ++i;
        }
    }
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) i = text.size();
    keyword.clear();
    while (i < text.size() && AsciiAlnum(static_cast<unsigned char>(text[i]))) {
        char c = text[i++];
        keyword += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    params = text.substr(i);
}

struct Fixture {
    TFtpServer server;
    TFtpCtrlSocket client;
    std::string keyword, params;
    std::vector<std::string> answers;
    bool hookRan = false;

    Fixture() {
        server.OnClientCommand = [this](TFtpServer&, TFtpCtrlSocket&, TFtpString& k, TFtpString& p,
                                        TFtpString& answer) {
            hookRan = true;
            keyword = k;
            params = p;
            if (kKnown.count(k)) answer = "200 hook";
        };
        server.OnAnswerToClient = [this](TFtpServer&, TFtpCtrlSocket&, TFtpString& a) {
            answers.push_back(a);
        };
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    std::vector<char> buf(data, data + size);
    buf.push_back(0); // the line assembly's closing zero byte
    f.hookRan = false;
    f.answers.clear();
    f.server.DispatchCommand(f.client, buf.data(), static_cast<int>(size));

    std::string keyword, params;
    ModelSplit(std::string(reinterpret_cast<const char*>(data), size), keyword, params);
    if (!f.hookRan) Fail("command hook did not run");
    if (f.keyword != keyword) Fail("keyword differs from the model");
    if (f.params != params) Fail("parameter differs from the model");
    if (f.answers.size() != 1) Fail("not exactly one reply");
    std::string expected = "200 hook";
    if (keyword.empty())
        expected = "500 '" + params + "': command not understood.";
    else if (!kKnown.count(keyword))
        expected = "500 '" + keyword + "': command not understood.";
    // A reply shows no control character the client sent: each one but the CR LF between reply
    // lines reads '?'.
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto c = static_cast<unsigned char>(expected[i]);
        if (c >= 0x20 && c != 0x7F) continue;
        if (c == '\r' && i + 1 < expected.size() && expected[i + 1] == '\n') {
            ++i;
            continue;
        }
        expected[i] = '?';
    }
    if (f.answers[0] != expected) Fail("wrong reply");
    return 0;
}
