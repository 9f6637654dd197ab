#pragma once

#include "FtpServer.h"

// The data side of the server: the two handler sets of the data socket, active and passive
// connection set-up, and the movement of data for downloads, listings and uploads. Internal to
// the engine; TFtpServer lets it reach its firing operations.
class TFtpDataSide {
public:
    using THandlerSet = TDataHandlerSet;

    static THandlerSet SetForKind(TFtpCommandKind kind);
    // Sets all four events of the data socket for the set (None detaches them).
    static void AttachHandlerSet(TFtpServer& server, TFtpCtrlSocket& client, THandlerSet set);

    // The shared start of every transfer: in passive mode attach the set and start at once when
    // the connection is already there (or wait for it); otherwise open an active connection.
    static void StartTransfer(TFtpServer& server, TFtpCtrlSocket& client, THandlerSet set, bool closeFirst,
                              bool bindDataPort);

    // The passive listener's accept handler.
    static void PassiveAccept(TFtpServer& server, TFtpCtrlSocket& client);

    // Gives the passive port back when the data socket holds one.
    static void GiveBackPassivePort(TFtpServer& server, TFtpCtrlSocket& client);

    // A transfer of the client is accepted and has not ended yet.
    static bool TransferRunning(const TFtpCtrlSocket& client);

    // The reply that refuses a transfer command while another one runs.
    static const char* const TransferRunningReply;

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

private:
    static void OpenActiveConnection(TFtpServer& server, TFtpCtrlSocket& client, THandlerSet set,
                                     bool closeFirst, bool bindDataPort);
    static void PumpDownload(TFtpServer& server, TFtpCtrlSocket& client);
    static int64_t MoveDownloadBlock(TFtpCtrlSocket& client);
    static void FailDownload(TFtpServer& server, TFtpCtrlSocket& client, const std::string& message,
                             bool replyNow);
    static void OpenUploadFile(TFtpCtrlSocket& client);
};
