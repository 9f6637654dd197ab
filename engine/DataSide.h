#pragma once

#include "FtpServer.h"

// The data side of the server: the two handler sets of the data socket, active and passive
// connection set-up, and the movement of data for downloads, listings and uploads. Internal to
// the engine; TFtpServer lets it reach its firing operations.
class DataSide {
public:
    using HandlerSet = DataHandlerSet;

    static HandlerSet SetForKind(TFtpCommandKind kind);
    // Sets all four events of the data socket for the set (None detaches them).
    static void AttachHandlerSet(TFtpServer& server, TFtpCtrlSocket& client, HandlerSet set);

    // The shared start of every transfer: in passive mode attach the set and start at once when
    // the connection is already there (or wait for it); otherwise open an active connection.
    static void StartTransfer(TFtpServer& server, TFtpCtrlSocket& client, HandlerSet set, bool closeFirst,
                              bool bindDataPort);

    // The passive listener's accept handler.
    static void PassiveAccept(TFtpServer& server, TFtpCtrlSocket& client);

    // Network protocol numbers of EPRT and EPSV.
    static constexpr int Ipv4Protocol = 1;
    static constexpr int Ipv6Protocol = 2;
    // The protocol of the client's control connection.
    static int ControlProtocol(TFtpCtrlSocket& client);
    // True (with the reply in answer) when the client sent EPSV ALL: PORT, PASV and EPRT are refused.
    static bool RefusedAfterEpsvAll(const TFtpCtrlSocket& client, TFtpString& answer);
    // Opens the data socket's passive listener (PASV, EPSV) on every address of the control
    // connection's protocol, with a port of the passive range, and starts its time-out. The port
    // to announce (after PasvAnnouncedPorts); raises on failure.
    static int ListenPassive(TFtpServer& server, TFtpCtrlSocket& client);
    // The client connects directly, not through the router (TFtpServer::PasvDirectPeer).
    static bool DirectPeer(const TFtpServer& server, TFtpCtrlSocket& client);
    // After the passive reply: transfers wait for the client's connection to the listener.
    static void PassiveListening(TFtpCtrlSocket& client);
    // After a failed passive command: the listener is closed and its port given back.
    static void ClosePassiveListener(TFtpServer& server, TFtpCtrlSocket& client);
    // The replies that refuse PASV on an IPv6 connection, and PORT, PASV or EPRT after EPSV ALL.
    static const char* const PasvOverIpv6Reply;
    static const char* const EpsvAllReply;

    // After a transfer command: its restart offset is used up, and when it was refused (its reply
    // is no 1xx and no transfer runs) the passive listener or connection goes and its port is
    // given back at once.
    static void AfterTransferCommand(TFtpServer& server, TFtpCtrlSocket& client, const TFtpString& answer);
    // Closes the passive listener or the connection accepted on it, with no transfer's handlers,
    // and gives the port back; the client is no longer in passive mode.
    static void DropPassive(TFtpServer& server, TFtpCtrlSocket& client);

    // Gives the passive port back when the client holds one (at most once per port taken).
    static void GiveBackPassivePort(TFtpServer& server, TFtpCtrlSocket& client);

    // A transfer of the client is accepted and has not ended yet.
    static bool TransferRunning(const TFtpCtrlSocket& client);

    // The reply that refuses a transfer command while another one runs.
    static const char* const TransferRunningReply;

    // At RETR, when its passive connection is already there: opens the file before the 150 goes
    // out (TransferState::openedAhead).
    static void OpenDownloadAhead(TFtpCtrlSocket& client);

    // Download set.
    static void DownloadConnected(TFtpServer& server, TFtpCtrlSocket& client, uint16_t error);
    static void DownloadDataSent(TFtpServer& server, TFtpCtrlSocket& client, uint16_t error);
    static void DownloadClosed(TFtpServer& server, TFtpCtrlSocket& client, uint16_t error);

    // Upload set.
    static void UploadConnected(TFtpServer& server, TFtpCtrlSocket& client, uint16_t error);
    static void UploadDataAvailable(TFtpServer& server, TFtpCtrlSocket& client, uint16_t error);
    static void UploadClosed(TFtpServer& server, TFtpCtrlSocket& client, uint16_t error);

    // Ends the engine's own stream of a transfer (closing the file) and the data path's state.
    static void FreeEngineStream(TFtpCtrlSocket& client);

    // PROT P (DataProtection.cpp). The client's data connections are TLS.
    static bool Protects(const TFtpServer& server, const TFtpCtrlSocket& client);
    // True (with the 521 reply in answer) when the owner refuses data connections in clear and
    // this client has not asked for protection: PASV, EPSV, PORT and EPRT are refused.
    static bool RefusedWithoutProtection(TFtpServer& server, TFtpCtrlSocket& client, TFtpString& answer);
    // Starts TLS on the accepted passive connection; the transfer learns of it once it is done.
    static void ProtectAccepted(TFtpServer& server, TFtpCtrlSocket& client);
    // Puts a TLS handshake between the active connection's connect and the handler set's.
    static void ProtectActive(TFtpServer& server, TFtpCtrlSocket& client);

private:
    static void OpenActiveConnection(TFtpServer& server, TFtpCtrlSocket& client, HandlerSet set,
                                     bool closeFirst, bool bindDataPort);
    static void PumpDownload(TFtpServer& server, TFtpCtrlSocket& client);
    static int64_t MoveDownloadBlock(TFtpCtrlSocket& client);
    static void EndDownload(TFtpServer& server, TFtpCtrlSocket& client);
    static void FailDownload(TFtpServer& server, TFtpCtrlSocket& client, const std::string& message,
                             bool replyNow);
    static void OpenUploadFile(TFtpCtrlSocket& client);
};
