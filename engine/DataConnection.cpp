// Data connections: PORT, PASV, ABOR, the passive port range, the passive listener that PASV and
// EPSV share, the two handler sets of the data socket and the set-up of active and passive
// connections.
#include "DataSide.h"
#include "FtpServer.h"
#include "PortArgument.h"
#include "SocketAddress.h"
#include "SocketErrors.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <stdexcept>

const char* const DataSide::TransferRunningReply =
    "425 Another transfer is still running; wait for its reply or send ABOR.";

// ---------------------------------------------------------------------------------------------
// Passive port range

void TFtpServer::SetPasvPortRangeStart(int NewValue) {
    if (NewValue < 0 || NewValue > 65535)
        throw std::out_of_range("Invalid PasvPortRangeStart " + std::to_string(NewValue) + ".");
    if (NewValue == FPasvPortRangeStart) return;
    if (std::any_of(PasvPortTable.begin(), PasvPortTable.end(), [](uint8_t b) { return b != 0; }))
        throw std::runtime_error("Unable to change PasvPortRangeStart when port is in use.");
    FPasvPortRangeStart = NewValue;
}

void TFtpServer::SetPasvPortRangeSize(int NewValue) {
    if (NewValue < 0 || NewValue > 65535)
        throw std::out_of_range("Invalid PasvPortRangeSize " + std::to_string(NewValue) + ".");
    if (NewValue == FPasvPortRangeSize) return;
    if (NewValue < FPasvPortRangeSize &&
        std::any_of(PasvPortTable.begin() + NewValue, PasvPortTable.end(), [](uint8_t b) { return b != 0; }))
        throw std::runtime_error("Unable to change PasvPortRangeSize when port is in use.");
    PasvPortTable.resize(static_cast<size_t>(NewValue), 0);
    PasvPortTableSize = NewValue;
    FPasvPortRangeSize = NewValue;
}

TFtpString TFtpServer::TakePasvPort(int From) {
    if (FPasvPortRangeSize == 0 || FPasvPortRangeStart == 0) return "0";
    if (From < 0 || From >= static_cast<int>(PasvPortTable.size())) return "";
    auto free = std::find(PasvPortTable.begin() + From, PasvPortTable.end(), 0);
    if (free == PasvPortTable.end()) return "";
    *free = 1;
    return std::to_string(FPasvPortRangeStart + (free - PasvPortTable.begin()));
}

void TFtpServer::ReleasePasvPort(TFtpCtrlSocket& Client) {
    std::string text = Client.DataSocket->GetXPort();
    if (text.empty()) return;
    ReleasePasvPortNumber(std::atoi(text.c_str()));
}

void TFtpServer::ReleasePasvPortNumber(int port) {
    if (port < FPasvPortRangeStart || port >= FPasvPortRangeStart + FPasvPortRangeSize) return;
    size_t index = static_cast<size_t>(port - FPasvPortRangeStart);
    if (index < PasvPortTable.size()) PasvPortTable[index] = 0;
}

void DataSide::GiveBackPassivePort(TFtpServer& server, TFtpCtrlSocket& client) {
    if (server.PasvPortRangeSize() > 0 &&
        (client.DataSocket->State() == ssListening || client.PassiveConnected))
        server.ReleasePasvPort(client);
}

int TFtpServer::GetInteger(int& Pos, const TFtpString& Text) {
    size_t pos = Pos > 0 ? static_cast<size_t>(Pos - 1) : 0;
    uint64_t value = 0;
    bool ok = ReadListNumber(pos, Text, value);
    Pos = static_cast<int>(pos) + 1;
    if (!ok) throw FtpServerException("GetInteger: unexpected char");
    return value > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// ---------------------------------------------------------------------------------------------
// PORT, PASV, ABOR

void TFtpServer::CommandPORT(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    if (DataSide::RefusedAfterEpsvAll(Client, Answer)) return;
    if (DataSide::RefusedWithoutProtection(*this, Client, Answer)) return;
    Client.LastCommand = ckPort;
    auto target = ParsePortArgument(Params, Client.PeerAddr());
    if (!target) {
        Answer = "501 Invalid PORT command.";
        return;
    }
    Client.DataAddr = target->addr;
    Client.DataPort = std::to_string(target->port);
    Answer = "200 Port command successful.";
}

void TFtpServer::CommandPASV(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    if (DataSide::RefusedAfterEpsvAll(Client, Answer)) return;
    if (DataSide::RefusedWithoutProtection(*this, Client, Answer)) return;
    if (DataSide::ControlProtocol(Client) == DataSide::Ipv6Protocol) {
        Answer = DataSide::PasvOverIpv6Reply;
        return;
    }
    try {
        std::string localAddr = Client.GetXAddr();
        const int port = DataSide::ListenPassive(*this, Client);
        const auto announced =
            SocketAddress::FromNumericOf(AF_INET, PasvIpAddr.empty() ? localAddr : PasvIpAddr);
        if (!announced || announced->Text() == "255.255.255.255")
            throw FtpServerException("Invalid PASV IP Address");
        std::string numbers = announced->Text();
        std::replace(numbers.begin(), numbers.end(), '.', ',');
        char reply[96];
        std::snprintf(reply, sizeof reply, "227 Entering Passive Mode (%s,%d,%d).", numbers.c_str(),
                      port / 256, port % 256);
        Answer = reply;
        DataSide::PassiveListening(Client);
    } catch (const std::exception& e) {
        Answer = std::string("500 PASV exception: '") + e.what() + "'.";
        DataSide::ClosePassiveListener(*this, Client);
    }
}

// ---------------------------------------------------------------------------------------------
// The passive listener of PASV and EPSV

const char* const DataSide::PasvOverIpv6Reply = "502 PASV cannot name an IPv6 address; use EPSV.";
const char* const DataSide::EpsvAllReply = "503 Only EPSV is accepted after EPSV ALL.";

int DataSide::ControlProtocol(TFtpCtrlSocket& client) {
    const auto peer = SocketAddress::FromNumeric(client.PeerAddr());
    return peer && peer->IsIpv6() ? Ipv6Protocol : Ipv4Protocol;
}

bool DataSide::RefusedAfterEpsvAll(const TFtpCtrlSocket& client, TFtpString& answer) {
    if (!client.ExtendedPassiveOnly) return false;
    answer = EpsvAllReply;
    return true;
}

int DataSide::ListenPassive(TFtpServer& server, TFtpCtrlSocket& client) {
    TAsyncSocket& data = *client.DataSocket;
    GiveBackPassivePort(server, client);
    data.Close();
    data.SetAddr(ControlProtocol(client) == Ipv6Protocol ? "::" : "0.0.0.0");
    if (server.PasvPortRangeSize() > 0 && server.PasvPortRangeStart() > 0 &&
        server.PasvPortRangeStart() + server.PasvPortRangeSize() - 1 > 65535)
        throw FtpServerException("Passive port range ends above 65535");
    data.SetProto("tcp");
    TFtpServer* s = &server;
    TFtpCtrlSocket* c = &client;
    data.OnSessionAvailable = [s, c](TAsyncSocket&, uint16_t) { PassiveAccept(*s, *c); };
    data.OnSessionConnected = nullptr;
    data.OnSessionClosed = nullptr;
    data.OnDataAvailable = nullptr;
    data.SetComponentOptions(soNoReceiveLoop);
    data.SetListenerPark(server.PassiveListeners.get());
    for (int from = 0;;) {
        TFtpString port = server.TakePasvPort(from);
        if (port.empty()) throw FtpServerException("No available PASV Ports");
        data.SetPort(port);
        const int number = std::atoi(port.c_str());
        try {
            data.Listen();
            break;
        } catch (const ESocketException& e) {
            // The port stays in the range; one that another program holds is skipped for now.
            if (number != 0) server.ReleasePasvPortNumber(number);
            if (number == 0 || e.ErrorCode() != WSAEADDRINUSE) throw;
            from = number - server.PasvPortRangeStart() + 1;
        }
    }
    client.Guard.passiveSince = ClientGuard::Clock::now();
    int actualPort = std::atoi(data.GetXPort().c_str());
    if (auto routed = server.PasvAnnouncedPorts.find(actualPort); routed != server.PasvAnnouncedPorts.end())
        actualPort = routed->second;
    return actualPort;
}

void DataSide::PassiveListening(TFtpCtrlSocket& client) {
    client.PassiveMode = true;
    client.PassiveStart = false;
    client.PassiveConnected = false;
}

void DataSide::ClosePassiveListener(TFtpServer& server, TFtpCtrlSocket& client) {
    try {
        TAsyncSocket& data = *client.DataSocket;
        if (data.State() == ssListening) GiveBackPassivePort(server, client);
        data.Close();
    } catch (...) {
    }
}

void TFtpServer::CommandABOR(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    TAsyncSocket& data = *Client.DataSocket;
    // A transfer whose connection is still to come (the passive listener it waits on, or an
    // active connect in progress) ends too, so that the client can start another one.
    bool waiting = (Client.PassiveStart && data.State() == ssListening) || data.State() == ssConnecting;
    if (data.State() == ssConnected || waiting) {
        Client.TransferError = "ABORT requested by client";
        Client.TransferAborted = true;
        DataSide::GiveBackPassivePort(*this, Client);
        data.Close();
    }
    Answer = "225 ABOR command successful.";
}

// ---------------------------------------------------------------------------------------------
// Handler sets and connection set-up

DataSide::HandlerSet DataSide::SetForKind(TFtpCommandKind kind) {
    switch (kind) {
    case ckStor:
    case ckAppe:
    case ckStou:
        return HandlerSet::Upload;
    case ckRetr:
    case ckList:
    case ckNlst:
        return HandlerSet::Download;
    default:
        return HandlerSet::None;
    }
}

void DataSide::AttachHandlerSet(TFtpServer& server, TFtpCtrlSocket& client, HandlerSet set) {
    TAsyncSocket& data = *client.DataSocket;
    TFtpServer* s = &server;
    TFtpCtrlSocket* c = &client;
    switch (set) {
    case HandlerSet::Upload:
        data.OnSessionConnected = [s, c](TAsyncSocket&, uint16_t e) { UploadConnected(*s, *c, e); };
        data.OnSessionClosed = [s, c](TAsyncSocket&, uint16_t e) { UploadClosed(*s, *c, e); };
        data.OnDataAvailable = [s, c](TAsyncSocket&, uint16_t e) { UploadDataAvailable(*s, *c, e); };
        data.OnDataSent = nullptr;
        break;
    case HandlerSet::Download:
        data.OnSessionConnected = [s, c](TAsyncSocket&, uint16_t e) { DownloadConnected(*s, *c, e); };
        data.OnSessionClosed = [s, c](TAsyncSocket&, uint16_t e) { DownloadClosed(*s, *c, e); };
        data.OnDataAvailable = nullptr;
        data.OnDataSent = [s, c](TAsyncSocket&, uint16_t e) { DownloadDataSent(*s, *c, e); };
        break;
    case HandlerSet::None:
        data.OnSessionConnected = nullptr;
        data.OnSessionClosed = nullptr;
        data.OnDataAvailable = nullptr;
        data.OnDataSent = nullptr;
        break;
    }
}

void DataSide::PassiveAccept(TFtpServer& server, TFtpCtrlSocket& client) {
    TAsyncSocket& data = *client.DataSocket;
    std::string from;
    int handle = data.Accept(from);
    if (from != client.PeerAddr()) {
        TAsyncSocket::Refuse(handle);
        return;
    }
    // The connection keeps the listener's port: give the listener up without giving the port back.
    data.OnSessionClosed = nullptr;
    data.Close();
    // A transfer command that waits for this connection keeps its own set, whatever the client
    // sent meanwhile; otherwise the last command's kind chooses.
    AttachHandlerSet(server, client,
                     client.PassiveStart ? client.Transfer.waitingSet : SetForKind(client.LastCommand));
    data.SetLingerOnOff(lsLingerOff);
    data.SetLingerTimeout(0);
    data.SetHSocket(handle);
    if (Protects(server, client)) {
        ProtectAccepted(server, client);
        return;
    }
    client.PassiveConnected = true;
    if (client.PassiveStart && data.OnSessionConnected) data.OnSessionConnected(data, 0);
}

void DataSide::OpenActiveConnection(TFtpServer& server, TFtpCtrlSocket& client, HandlerSet set,
                                    bool closeFirst, bool bindDataPort) {
    TAsyncSocket& data = *client.DataSocket;
    if (closeFirst) data.Close();
    data.SetProto("tcp");
    data.SetAddr(client.DataAddr);
    data.SetPort(client.DataPort);
    AttachHandlerSet(server, client, set);
    if (Protects(server, client)) ProtectActive(server, client);
    data.SetLingerOnOff(lsLingerOff);
    data.SetLingerTimeout(0);
    if (bindDataPort) {
        data.SetLocalAddr(client.GetXAddr());
        data.SetLocalPort("ftp-data");
    }
    data.SetComponentOptions(soNoReceiveLoop);
    try {
        data.Connect();
    } catch (const ESocketException& e) {
        // Port 20 needs privileges and may be taken: leave from any port rather than fail.
        if (!bindDataPort || (e.ErrorCode() != WSAEACCES && e.ErrorCode() != WSAEADDRINUSE)) throw;
        data.SetLocalPort("0");
        data.Connect();
    }
}

void DataSide::StartTransfer(TFtpServer& server, TFtpCtrlSocket& client, HandlerSet set, bool closeFirst,
                             bool bindDataPort) {
    if (client.PassiveMode) {
        AttachHandlerSet(server, client, set);
        TAsyncSocket& data = *client.DataSocket;
        if (client.PassiveConnected) {
            if (data.OnSessionConnected) data.OnSessionConnected(data, 0);
        } else {
            client.PassiveStart = true;
            client.Transfer.waitingSet = set;
        }
    } else {
        OpenActiveConnection(server, client, set, closeFirst, bindDataPort);
    }
}

bool DataSide::TransferRunning(const TFtpCtrlSocket& client) {
    return client.DataSessionActive || client.PassiveStart || client.Transfer.startPosted ||
           client.DataSocket->State() == ssConnecting;
}
