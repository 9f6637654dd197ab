// EPSV and EPRT: passive and active data connections named without an IPv4 address, so that
// they work over IPv6 as over IPv4. They hold to the rules of PASV and PORT: the same passive
// port range, time-out and stranger rule; the same bounce rules.
#include "DataSide.h"
#include "FtpServer.h"
#include "PathRules.h"
#include "PortArgument.h"

#include <cctype>
#include <string>
#include <variant>

namespace {

// The 522 reply for both commands here. The number in brackets tells the client which protocol to
// retry with: own 2 gives "use (2)".
TFtpString UnsupportedProtocolReply(int own) {
    return "522 Network protocol not supported, use (" + std::to_string(own) + ")";
}

} // namespace

void TFtpServer::CommandEPSV(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    const int own = DataSide::ControlProtocol(Client);
    TFtpString argument = FtpPath::Trimmed(Params);
    // Upper case lets "all" match "ALL". The cast to unsigned char is needed because toupper is
    // undefined for negative char values.
    for (char& c : argument)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (argument == "ALL") {
        // ALL only sets this flag and answers; it opens no port, so it returns before the
        // protection check and the listener.
        Client.ExtendedPassiveOnly = true;
        Answer = "200 EPSV ALL command successful.";
        return;
    }
    if (!argument.empty()) {
        // Digits are checked before the protocol is compared, so "1x" gets 501 while a number
        // other than own gets 522. The comparison is on text: "01" does not match "1".
        if (argument.find_first_not_of("0123456789") != TFtpString::npos) {
            Answer = "501 Invalid EPSV command.";
            return;
        }
        if (argument != std::to_string(own)) {
            Answer = UnsupportedProtocolReply(own);
            return;
        }
    }
    // Asked before ListenPassive, so a refusal leaves no listener behind. The reply is then the
    // one the helper put in Answer.
    if (DataSide::RefusedWithoutProtection(*this, Client, Answer)) return;
    try {
        const int port = DataSide::ListenPassive(*this, Client);
        // The protocol and address fields stay empty, since the client connects to the address it
        // already uses for the control connection. Port 50000 gives "(|||50000|)".
        Answer = "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
        DataSide::PassiveListening(Client);
    } catch (const std::exception& e) {
        Answer = std::string("500 EPSV exception: '") + e.what() + "'.";
        // The exception may come after the port was opened, so the listener is closed here and the
        // 500 replaces any 229 already written.
        DataSide::ClosePassiveListener(*this, Client);
    }
}

void TFtpServer::CommandEPRT(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    if (DataSide::RefusedAfterEpsvAll(Client, Answer)) return;
    if (DataSide::RefusedWithoutProtection(*this, Client, Answer)) return;
    // Set only once both refusals are passed, so a refused EPRT leaves LastCommand as it was.
    Client.LastCommand = ckPort;
    const auto parsed = ParseEprtArgument(Params, Client.PeerAddr());
    if (const auto* refusal = std::get_if<EprtRefusal>(&parsed)) {
        Answer = *refusal == EprtRefusal::UnknownProtocol
                     ? UnsupportedProtocolReply(DataSide::ControlProtocol(Client))
                     : "501 Invalid EPRT command.";
        return;
    }
    const PortTarget& target = std::get<PortTarget>(parsed);
    // Address and port change only after the whole argument was accepted; a refused one leaves the
    // earlier target in place. Nothing connects here.
    Client.DataAddr = target.addr;
    Client.DataPort = std::to_string(target.port);
    Answer = "200 Port command successful.";
}
