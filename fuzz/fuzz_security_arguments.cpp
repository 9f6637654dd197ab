// The arguments of AUTH, PBSZ and PROT. The first byte picks the command, the rest is its
// argument. SecurityArguments is checked against a model written here (blanks around the
// argument do not count, letters in either case), and the command, dispatched on a connection
// that has not started TLS, gives exactly one reply of the codes its handler can give: AUTH
// starts TLS (234, and only for a mechanism of TLS) or refuses it; PBSZ and PROT are refused
// before TLS.
#include "FtpServer.h"
#include "SecurityArguments.h"
#include "TlsContext.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "security arguments: %s\n", what);
    std::abort();
}

// Blanks and control characters (bytes up to 32) around the argument do not count.
std::string Model(const std::string& argument) {
    size_t first = 0, end = argument.size();
    while (first < end && static_cast<unsigned char>(argument[first]) <= 32)
        ++first;
    while (end > first && static_cast<unsigned char>(argument[end - 1]) <= 32)
        --end;
    std::string out = argument.substr(first, end - first);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The line as the dispatcher reads it: 255 255 is one 255, 255 and any other byte vanish.
std::string UndoTelnet(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (static_cast<unsigned char>(line[i]) != 255)
            out += line[i];
        else if (i + 1 < line.size() && static_cast<unsigned char>(line[++i]) == 255)
            out += line[i];
    }
    return out;
}

struct Fixture {
    TFtpServer server;
    TFtpCtrlSocket client;
    std::vector<std::string> answers;

    Fixture() {
        // A context without a certificate: AUTH is refused as with no certificate in force, so
        // that the handler answers and no TLS starts on the unconnected socket.
        server.OnAnswerToClient = [this](TFtpServer&, TFtpCtrlSocket&, TFtpString& a) {
            answers.push_back(a);
        };
        server.Limits.maxRefusedBeforeLogin = 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Fixture f;
    static const char* const kCommands[] = {"AUTH", "PBSZ", "PROT"};
    const std::string command = kCommands[data[0] % 3];
    std::string argument(reinterpret_cast<const char*>(data + 1), size - 1);
    // The line assembly never hands over CR, LF or a zero byte inside a line.
    for (char& c : argument)
        if (c == '\r' || c == '\n' || c == '\0' || c == '\t') c = ' ';
    const std::string model = Model(argument);

    const std::string mechanism = SecurityArguments::TlsMechanism(argument);
    const bool tls = model == "TLS" || model == "TLS-C" || model == "SSL" || model == "TLS-P";
    if (mechanism != (tls ? model : std::string())) Fail("AUTH mechanism differs from the model");
    const bool digits = !model.empty() && model.find_first_not_of("0123456789") == std::string::npos;
    if (SecurityArguments::BufferSize(argument) != digits) Fail("PBSZ differs from the model");
    using L = SecurityArguments::ProtLevel;
    const L expected = model == "P"                   ? L::Private
                       : model == "C"                 ? L::Clear
                       : model == "S" || model == "E" ? L::Unsupported
                       : model.empty()                ? L::Missing
                                                      : L::Unknown;
    if (SecurityArguments::Protection(argument) != expected) Fail("PROT level differs from the model");

    f.answers.clear();
    std::string line = command + " " + argument;
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    f.server.DispatchCommand(f.client, buf.data(), static_cast<int>(line.size()));
    if (f.answers.size() != 1) Fail("not exactly one reply");
    const std::string& a = f.answers[0];
    if (command == "AUTH") {
        // What the handler saw: the argument with telnet escapes undone.
        const std::string seen = Model(UndoTelnet(argument));
        const bool seenTls = seen == "TLS" || seen == "TLS-C" || seen == "SSL" || seen == "TLS-P";
        const char* want = seen.empty() ? "501 " : !seenTls ? "504 " : "534 ";
        if (a.compare(0, 4, want) != 0) Fail("wrong AUTH reply");
    } else if (a.compare(0, 4, "503 ") != 0) {
        Fail("PBSZ or PROT answered before TLS");
    }
    if (f.client.StartTlsAfterReply) Fail("TLS would start without a certificate");
    return 0;
}
