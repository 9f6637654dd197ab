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
#include <utility>

// Moves one data socket per client through its life as listener, accepted connection or outgoing
// connection, and lends passive ports from a table with one byte per port. PORT stores a target
// for a later connect, while PASV opens a listener at once. StartTransfer then joins a transfer to
// whichever is in place: it connects out, takes a connection already accepted, or leaves a mark
// for PassiveAccept to find. PassiveMode, PassiveStart and PassiveConnected carry that state
// between the commands and the socket events, and the handler set on the socket decides who hears
// of them. A port taken from the table stays marked until GiveBackPassivePort clears it.
const char* const DataSide::TransferRunningReply =
    "425 Another transfer is still running; wait for its reply or send ABOR.";

// ---------------------------------------------------------------------------------------------
// Passive port range

void TFtpServer::SetPasvPortRangeStart(int NewValue) {
    if (NewValue < 0 || NewValue > 65535)
        throw std::out_of_range("Invalid PasvPortRangeStart " + std::to_string(NewValue) + ".");
    if (NewValue == FPasvPortRangeStart) return;
    // A slot's index is its port minus the range start, so the start must stay put while a slot is
    // taken. With start 50000, port 50003 is slot 3; after a move to 50010 its release would fall
    // below the range and slot 3 would stay marked.
    if (std::any_of(PasvPortTable.begin(), PasvPortTable.end(), [](uint8_t b) { return b != 0; }))
        throw std::runtime_error("Unable to change PasvPortRangeStart when port is in use.");
    FPasvPortRangeStart = NewValue;
}

void TFtpServer::SetPasvPortRangeSize(int NewValue) {
    if (NewValue < 0 || NewValue > 65535)
        throw std::out_of_range("Invalid PasvPortRangeSize " + std::to_string(NewValue) + ".");
    if (NewValue == FPasvPortRangeSize) return;
    // Growing is allowed at any time; shrinking is refused just when a slot to be cut off is
    // taken. Going from 10 to 4 looks at slots 4 to 9. The size test comes first so that begin() +
    // NewValue stays inside the table.
    if (NewValue < FPasvPortRangeSize &&
        std::any_of(PasvPortTable.begin() + NewValue, PasvPortTable.end(), [](uint8_t b) { return b != 0; }))
        throw std::runtime_error("Unable to change PasvPortRangeSize when port is in use.");
    PasvPortTable.resize(static_cast<size_t>(NewValue), 0);
    PasvPortTableSize = NewValue;
    FPasvPortRangeSize = NewValue;
}

// Marks the first free slot at or after From and returns its port as text. The two special results
// differ: "0" means that no range is set and the system picks a port, while an empty string means
// that no slot is left.
TFtpString TFtpServer::TakePasvPort(int From) {
    if (FPasvPortRangeSize == 0 || FPasvPortRangeStart == 0) return "0";
    if (From < 0 || From >= static_cast<int>(PasvPortTable.size())) return "";
    auto free = std::find(PasvPortTable.begin() + From, PasvPortTable.end(), 0);
    if (free == PasvPortTable.end()) return "";
    *free = 1;
    return std::to_string(FPasvPortRangeStart + (free - PasvPortTable.begin()));
}

void TFtpServer::ReleasePasvPort(TFtpCtrlSocket& Client) {
    DataSide::GiveBackPassivePort(*this, Client);
}

void TFtpServer::ReleasePasvPortNumber(int port) {
    // A port outside the range, such as one the system picked, has no slot and is ignored.
    if (port < FPasvPortRangeStart || port >= FPasvPortRangeStart + FPasvPortRangeSize) return;
    size_t index = static_cast<size_t>(port - FPasvPortRangeStart);
    if (index < PasvPortTable.size()) PasvPortTable[index] = 0;
}

// Reading the number also zeroes it, so a second call does nothing. Several paths can give back
// the same port, and without this the later one could free a slot that another client has taken
// since.
void DataSide::GiveBackPassivePort(TFtpServer& server, TFtpCtrlSocket& client) {
    // The number taken is remembered: the socket that held it may have closed meanwhile and no
    // longer know its port.
    const int port = std::exchange(client.Transfer.passivePort, 0);
    if (port != 0) server.ReleasePasvPortNumber(port);
}

void DataSide::DropPassive(TFtpServer& server, TFtpCtrlSocket& client) {
    TAsyncSocket& data = *client.DataSocket;
    // Leaves the socket alone when there is no listener and no passive state, so an active
    // connection is not closed here.
    if (!client.PassiveMode && !client.PassiveConnected && data.State() != ssListening) return;
    // Nothing was claimed: the close ends no transfer and sends no reply.
    AttachHandlerSet(server, client, HandlerSet::None);
    GiveBackPassivePort(server, client);
    if (data.State() != ssClosed) data.Close();
    client.PassiveMode = false;
    client.PassiveStart = false;
    client.PassiveConnected = false;
    client.Transfer.waitingSet = HandlerSet::None;
}

void DataSide::AfterTransferCommand(TFtpServer& server, TFtpCtrlSocket& client, const TFtpString& answer) {
    // REST names the offset of the one transfer command that follows it, taken or refused.
    client.RestartPos = 0;
    if (!answer.empty() && answer[0] == '1') return; // accepted: the transfer owns the connection
    // A command refused because another transfer is running must not close that transfer's
    // connection.
    if (TransferRunning(client)) return;
    DropPassive(server, client);
}

// Pos counts from 1, as in Pos 1 for the first character, and is turned into an index from 0 and
// back; 0 or less reads from the start. Pos is written back before the throw, so the caller gets
// the new position on failure too. A value above INT_MAX is cut to INT_MAX.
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
    // Nothing connects here: OpenActiveConnection uses the stored address and port when a transfer
    // starts. A bad argument leaves the earlier target as it was.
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
    // The listener may already be open when a later step throws, such as the check of the
    // announced address, so the handler below closes it as well as writing the 500 reply.
    try {
        std::string localAddr = Client.GetXAddr();
        const int port = DataSide::ListenPassive(*this, Client);
        const bool direct = DataSide::DirectPeer(*this, Client);
        // The configured address is announced unless it is empty or the client connects directly;
        // then it is the local address of the control connection.
        const auto announced =
            SocketAddress::FromNumericOf(AF_INET, PasvIpAddr.empty() || direct ? localAddr : PasvIpAddr);
        if (!announced || announced->Text() == "255.255.255.255")
            throw FtpServerException("Invalid PASV IP Address");
        std::string numbers = announced->Text();
        std::replace(numbers.begin(), numbers.end(), '.', ',');
        char reply[96];
        // The port goes out as two decimal bytes, high one first: 50001 becomes 195,81, since 195
        // * 256 + 81 = 50001.
        std::snprintf(reply, sizeof reply, "227 Entering Passive Mode (%s,%d,%d).", numbers.c_str(),
                      port / 256, port % 256);
        Answer = reply;
        // Passive mode is set last, so a failed PASV does not switch it on.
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

// A peer address that cannot be parsed counts as IPv4.
int DataSide::ControlProtocol(TFtpCtrlSocket& client) {
    const auto peer = SocketAddress::FromNumeric(client.PeerAddr());
    return peer && peer->IsIpv6() ? Ipv6Protocol : Ipv4Protocol;
}

bool DataSide::RefusedAfterEpsvAll(const TFtpCtrlSocket& client, TFtpString& answer) {
    if (!client.ExtendedPassiveOnly) return false;
    answer = EpsvAllReply;
    return true;
}

// Replaces whatever the data socket held with a new listener and returns the port to announce,
// which can differ from the port listened on. Throws when no port can be had; the caller then
// cleans up with ClosePassiveListener.
int DataSide::ListenPassive(TFtpServer& server, TFtpCtrlSocket& client) {
    TAsyncSocket& data = *client.DataSocket;
    // An earlier connection that no running transfer uses goes without a word: its handlers must
    // not touch the transfer that this listener is for.
    if (!TransferRunning(client)) AttachHandlerSet(server, client, HandlerSet::None);
    GiveBackPassivePort(server, client);
    data.Close();
    client.PassiveConnected = false;
    ++client.Transfer.connectionNumber;
    data.SetAddr(ControlProtocol(client) == Ipv6Protocol ? "::" : "0.0.0.0");
    // The last port is start + size - 1: start 65500 with size 36 ends at 65535 and passes, size
    // 37 does not.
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
    // Tries the range slot by slot. If 50000 in a range from 50000 is held by another program, its
    // slot is freed and from becomes 1, so the next try is 50001 and the busy port is not picked
    // again. Once from reaches the range size, TakePasvPort returns an empty string and the loop
    // ends with an exception.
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
            // With port 0 there is no next slot to try, and an error other than "address in use"
            // would not be cured by another port, so both go to the caller.
            if (number == 0 || e.ErrorCode() != WSAEADDRINUSE) throw;
            from = number - server.PasvPortRangeStart() + 1;
        }
    }
    // Stores the port really listened on, not the announced one, because it is what finds the
    // table slot again. Without a range it is 0 and nothing is given back later.
    client.Transfer.passivePort = server.PasvPortRangeSize() > 0 && server.PasvPortRangeStart() > 0
                                      ? std::atoi(data.GetXPort().c_str())
                                      : 0;
    client.Guard.passiveSince = ClientGuard::Clock::now();
    int actualPort = std::atoi(data.GetXPort().c_str());
    if (auto routed = server.PasvAnnouncedPorts.find(actualPort);
        routed != server.PasvAnnouncedPorts.end() && !DirectPeer(server, client))
        actualPort = routed->second;
    return actualPort;
}

bool DataSide::DirectPeer(const TFtpServer& server, TFtpCtrlSocket& client) {
    return server.PasvDirectPeer && server.PasvDirectPeer(client.PeerAddr());
}

void DataSide::PassiveListening(TFtpCtrlSocket& client) {
    client.PassiveMode = true;
    client.PassiveStart = false;
    client.PassiveConnected = false;
}

// Runs while an error is already being reported, so a further exception is swallowed to keep the
// first one's reply. The port is given back before the close, so a close that throws cannot keep
// it.
void DataSide::ClosePassiveListener(TFtpServer& server, TFtpCtrlSocket& client) {
    try {
        GiveBackPassivePort(server, client);
        client.DataSocket->Close();
    } catch (...) {
    }
}

void TFtpServer::CommandABOR(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    TAsyncSocket& data = *Client.DataSocket;
    // A transfer whose connection is still to come (the passive listener it waits on, or an
    // active connect in progress) ends too, so that the client can start another one.
    bool waiting = (Client.PassiveStart && data.State() == ssListening) || data.State() == ssConnecting;
    // A listener that no transfer waits on is left open, and the reply is 225 either way. The
    // error text and the aborted flag are set before Close, so that a closed handler run by it
    // finds them.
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
    // Listings share the download set with RETR, since both send data to the client.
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

// Assigns all four events in each case, so no handler of the former set stays behind. The handlers
// hold plain pointers to server and client, which must therefore outlive their attachment.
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
    case HandlerSet::Unclaimed:
        // Bytes that come before the transfer command wait in the system until it takes the
        // connection; a close before that gives the port back.
        data.OnSessionConnected = nullptr;
        // With PassiveConnected cleared and the socket no longer listening, the next StartTransfer
        // reports the closed connection instead of waiting for one.
        data.OnSessionClosed = [s, c](TAsyncSocket&, uint16_t) {
            GiveBackPassivePort(*s, *c);
            c->PassiveConnected = false;
        };
        data.OnDataAvailable = [](TAsyncSocket& d, uint16_t) { d.SetReadPaused(true); };
        data.OnDataSent = nullptr;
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
    // Only the host that holds the control connection may use the listener. Another peer's socket
    // is refused and the listener stays open for the right one.
    if (from != client.PeerAddr()) {
        TAsyncSocket::Refuse(handle);
        return;
    }
    // The connection keeps the listener's port: give the listener up without giving the port back.
    data.OnSessionClosed = nullptr;
    data.Close();
    // A transfer command that waits for this connection keeps its own set, whatever the client
    // sent meanwhile; a connection that comes first waits, unclaimed, for the command.
    AttachHandlerSet(server, client,
                     client.PassiveStart ? client.Transfer.waitingSet : HandlerSet::Unclaimed);
    data.SetLingerOnOff(lsLingerOff);
    data.SetLingerTimeout(0);
    // The same socket object turns from listener into connection by taking over the accepted
    // handle, which is why the listener had to be closed first.
    data.SetHSocket(handle);
    // PassiveConnected stays false here until the handshake has succeeded; ProtectAccepted sets it
    // and tells a waiting transfer.
    if (Protects(server, client)) {
        ProtectAccepted(server, client);
        return;
    }
    client.PassiveConnected = true;
    // The connected handler is called by hand when a transfer already waits. Otherwise
    // StartTransfer calls it once a command claims the connection.
    if (client.PassiveStart && data.OnSessionConnected) data.OnSessionConnected(data, 0);
}

void DataSide::OpenActiveConnection(TFtpServer& server, TFtpCtrlSocket& client, HandlerSet set,
                                    bool closeFirst, bool bindDataPort) {
    TAsyncSocket& data = *client.DataSocket;
    if (closeFirst) data.Close();
    ++client.Transfer.connectionNumber;
    data.SetProto("tcp");
    data.SetAddr(client.DataAddr);
    data.SetPort(client.DataPort);
    AttachHandlerSet(server, client, set);
    // Must follow AttachHandlerSet, because it wraps the connected handler it finds there; in the
    // other order the set would overwrite the wrapper and the handshake would be skipped.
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
        // Port "0" lets the system choose the local port; a failure of this second connect goes to
        // the caller.
        data.SetLocalPort("0");
        data.Connect();
    }
}

void DataSide::StartTransfer(TFtpServer& server, TFtpCtrlSocket& client, HandlerSet set, bool closeFirst,
                             bool bindDataPort) {
    if (client.PassiveMode) {
        TAsyncSocket& data = *client.DataSocket;
        // (A protected connection whose handshake runs is still coming.)
        if (!client.PassiveConnected && data.State() != ssListening && !data.TlsHandshaking()) {
            // Leaving passive mode makes a later transfer command open an active connection unless
            // a new PASV or EPSV comes first.
            client.PassiveMode = false;
            throw FtpServerException("The data connection has closed; send PASV or EPSV again");
        }
        // Replaces the unclaimed handlers before reading resumes, so that the held bytes reach the
        // transfer's own handler.
        AttachHandlerSet(server, client, set);
        if (client.PassiveConnected) {
            data.SetReadPaused(false); // what came before the command is read now
            if (data.OnSessionConnected) data.OnSessionConnected(data, 0);
        } else {
            // These two fields are the message to PassiveAccept: a transfer waits, and this set
            // belongs on its connection. After a running handshake, ProtectAccepted reads
            // PassiveStart in the same way.
            client.PassiveStart = true;
            client.Transfer.waitingSet = set;
        }
    } else {
        OpenActiveConnection(server, client, set, closeFirst, bindDataPort);
    }
}

bool DataSide::TransferRunning(const TFtpCtrlSocket& client) {
    // Covers a transfer from its wait or connect through its active session. An open listener or
    // an unclaimed connection alone does not count, so AfterTransferCommand and ListenPassive may
    // discard those.
    return client.DataSessionActive || client.PassiveStart || client.Transfer.startPosted ||
           client.DataSocket->State() == ssConnecting;
}
