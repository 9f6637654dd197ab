// The server's owner without windows: answers every event of a TFtpServer with the activity log,
// the access policy, the virtual directory and the status display. The main window and the
// brindle-share command each bind all of them to their server at once with BindAll().
#pragma once

#include "AccessPolicy.h"
#include "ActivityLog.h"
#include "ConsoleSettings.h"
#include "FtpTypes.h"
#include "LogLines.h"
#include "LogRateLimit.h"
#include "ServerControl.h"
#include "ServerEncryption.h"
#include "StrangerNotice.h"
#include "VirtualDirectory.h"

#include <cstdint>

class TFtpServer;
class TFtpCtrlSocket;
class TAsyncSocket;

class ConsoleCore {
public:
    ConsoleCore(TFtpServer& server, ConsoleSettings settings, StartSettings startSettings, StatusView view,
                ActivityLog::Output logOutput);

    // Binds every event of the server that the console handles to the method below.
    void BindAll();

    ActivityLog& log() { return log_; }
    AccessPolicy& policy() { return policy_; }
    ServerControl& control() { return control_; }
    VirtualDirectory& virtualDirectory() { return virtual_; }
    LogRateLimit& logRateLimit() { return limit_; }
    StrangerNotice& strangerNotice() { return strangers_; }
    ServerEncryption& encryption() { return encryption_; }

    // One method per server event.
    void ServerStart();
    void ServerStop();
    void Authenticate(TFtpCtrlSocket& client, const TFtpString& userName, const TFtpString& password,
                      bool& authenticated);
    void ClientConnect(TFtpCtrlSocket& client, uint16_t error);
    void ClientDisconnect(TFtpCtrlSocket& client, uint16_t error);
    void ClientCommand(TFtpCtrlSocket& client, TFtpString& keyword, TFtpString& params, TFtpString& answer);
    void AnswerToClient(TFtpCtrlSocket& client, TFtpString& answer);
    void ChangeDirectory(TFtpCtrlSocket& client, const TFtpString& directory, bool& allowed);
    void MakeDirectory(TFtpCtrlSocket& client, const TFtpString& directory, bool& allowed);
    void BuildDirectory(TFtpCtrlSocket& client, TFtpString& directory, bool detailed);
    void AlterDirectory(TFtpCtrlSocket& client, TFtpString& directory, bool detailed);
    void StorSessionConnected(TFtpCtrlSocket& client, TAsyncSocket& data, uint16_t error);
    void StorSessionClosed(TFtpCtrlSocket& client, TAsyncSocket& data, uint16_t error);
    void RetrSessionConnected(TFtpCtrlSocket& client, TAsyncSocket& data, uint16_t error);
    void RetrSessionClosed(TFtpCtrlSocket& client, TAsyncSocket& data, uint16_t error);
    void RetrDataSent(TFtpCtrlSocket& client, TAsyncSocket& data, uint16_t error);
    void ValidatePut(TFtpCtrlSocket& client, TFtpString& filePath, bool& allowed);
    void ValidateDele(TFtpCtrlSocket& client, TFtpString& filePath, bool& allowed);
    void ValidateRmd(TFtpCtrlSocket& client, TFtpString& filePath, bool& allowed);
    void ValidateRnFr(TFtpCtrlSocket& client, TFtpString& filePath, bool& allowed);
    void ValidateRnTo(TFtpCtrlSocket& client, TFtpString& filePath, bool& allowed);
    void ValidateGet(TFtpCtrlSocket& client, TFtpString& filePath, bool& allowed);
    void ValidateSize(TFtpCtrlSocket& client, TFtpString& filePath, bool& allowed);
    void TurnedAway(TFtpCtrlSocket& client, const TFtpString& reply);

private:
    void LogDataError(TFtpCtrlSocket& client, LogLines::DataEvent event, uint16_t error);
    // A line of the dialogue with a client; bounded per second while the client has not logged in.
    void LogClientLines(TFtpCtrlSocket& client, const QStringList& lines);

    TFtpServer& server_;
    ActivityLog log_;
    LogRateLimit limit_{log_};
    AccessPolicy policy_;
    VirtualDirectory virtual_;
    ServerControl control_;
    StrangerNotice strangers_;
    ServerEncryption encryption_;
};
