// Placeholders for the data side (data connections, downloads, listings, file commands, uploads).
// The data-side files replace this whole file: every definition here moves there.
#include "FtpServer.h"

#include <stdexcept>

// Each expansion defines one member whose whole effect is the 502 reply; the client and its state
// stay untouched.
#define FTP_NOT_IMPLEMENTED(name)                                                                            \
    void TFtpServer::name(TFtpCtrlSocket&, TFtpString&, TFtpString&, TFtpString& Answer) {                   \
        Answer = "502 Command not implemented.";                                                             \
    }

FTP_NOT_IMPLEMENTED(CommandLIST)
FTP_NOT_IMPLEMENTED(CommandNLST)
FTP_NOT_IMPLEMENTED(CommandDELE)
FTP_NOT_IMPLEMENTED(CommandSIZE)
FTP_NOT_IMPLEMENTED(CommandREST)
FTP_NOT_IMPLEMENTED(CommandRNFR)
FTP_NOT_IMPLEMENTED(CommandRNTO)
FTP_NOT_IMPLEMENTED(CommandPORT)
FTP_NOT_IMPLEMENTED(CommandSTOR)
FTP_NOT_IMPLEMENTED(CommandRETR)
FTP_NOT_IMPLEMENTED(CommandMKD)
FTP_NOT_IMPLEMENTED(CommandRMD)
FTP_NOT_IMPLEMENTED(CommandABOR)
FTP_NOT_IMPLEMENTED(CommandPASV)
FTP_NOT_IMPLEMENTED(CommandAPPE)
FTP_NOT_IMPLEMENTED(CommandMDTM)
FTP_NOT_IMPLEMENTED(CommandSTOU)

#undef FTP_NOT_IMPLEMENTED

void TFtpServer::StartSending(TFtpCtrlSocket&) {}

// Slot i of the table stands for port FPasvPortRangeStart + i, and the lowest free slot wins: with
// start 5000, size 3 and slot 0 taken, the result is "5001". "0" means that no range is set, an
// empty string that every slot is taken.
TFtpString TFtpServer::TakePasvPort() {
    if (FPasvPortRangeSize == 0 || FPasvPortRangeStart == 0) return "0";
    for (int i = 0; i < FPasvPortRangeSize; ++i) {
        if (PasvPortTable[static_cast<size_t>(i)] == 0) {
            PasvPortTable[static_cast<size_t>(i)] = 1;
            return std::to_string(FPasvPortRangeStart + i);
        }
    }
    return "";
}

// The port is read back from the data socket, so call this while the socket still reports it.
void TFtpServer::ReleasePasvPort(TFtpCtrlSocket& Client) {
    if (!Client.DataSocket) return;
    TFtpString text = Client.DataSocket->GetXPort();
    if (text.empty()) return;
    int port = std::stoi(text);
    // A port outside the range has no slot to clear. With start 5000 and size 3, 5002 passes and
    // 5003 returns here.
    if (port < FPasvPortRangeStart || port >= FPasvPortRangeStart + FPasvPortRangeSize) return;
    PasvPortTable[static_cast<size_t>(port - FPasvPortRangeStart)] = 0;
}

void TFtpServer::SetPasvPortRangeStart(int NewValue) {
    if (NewValue < 0 || NewValue > 65535)
        throw std::out_of_range("Invalid PasvPortRangeStart " + std::to_string(NewValue) + ".");
    if (NewValue == FPasvPortRangeStart) return;
    // A slot records only an offset, so moving the start under a marked slot would make it stand
    // for another port, and the later release would miss it.
    for (uint8_t used : PasvPortTable)
        if (used) throw std::runtime_error("Unable to change PasvPortRangeStart when port is in use.");
    FPasvPortRangeStart = NewValue;
}

void TFtpServer::SetPasvPortRangeSize(int NewValue) {
    if (NewValue < 0 || NewValue > 65535)
        throw std::out_of_range("Invalid PasvPortRangeSize " + std::to_string(NewValue) + ".");
    if (NewValue == FPasvPortRangeSize) return;
    // Only the slots about to be cut off matter: going from 10 to 4 checks slots 4 to 9, and
    // growing checks none.
    for (int i = NewValue; i < FPasvPortRangeSize; ++i)
        if (PasvPortTable[static_cast<size_t>(i)])
            throw std::runtime_error("Unable to change PasvPortRangeSize when port is in use.");
    PasvPortTable.resize(static_cast<size_t>(NewValue), 0);
    PasvPortTableSize = NewValue;
    FPasvPortRangeSize = NewValue;
}

// Pos counts from 1 and ends up past the comma, so repeated calls walk a list: "10, 20" gives 10
// with Pos at 4, then 20 with Pos at 7. A missing number reads as 0.
int TFtpServer::GetInteger(int& Pos, const TFtpString& Text) {
    auto at = [&](int p) { return Text[static_cast<size_t>(p - 1)]; };
    const int len = static_cast<int>(Text.size());
    while (Pos <= len && (at(Pos) == ' ' || at(Pos) == '\t'))
        ++Pos;
    int value = 0;
    while (Pos <= len && at(Pos) >= '0' && at(Pos) <= '9')
        value = value * 10 + (at(Pos++) - '0');
    while (Pos <= len && (at(Pos) == ' ' || at(Pos) == '\t'))
        ++Pos;
    if (Pos > len) return value;
    if (at(Pos) == ',') {
        ++Pos;
        return value;
    }
    throw FtpServerException("GetInteger: unexpected char");
}
