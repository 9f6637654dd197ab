// TFtpServer: the FTP server component. Owns the listening socket, one TFtpCtrlSocket per
// accepted connection, the command table and the passive port table; asks its owner every
// policy question through optional events. Everything runs on the thread of Qt's event loop.
#pragma once

#include "AsyncSocket.h"
#include "FtpCtrlSocket.h"
#include "FtpTypes.h"
#include "ServerLimits.h"

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TFtpServer;
class PostedMessageReceiver;
class DataSide;
class ListenerPark;
class LoginPool;
class GuessBudget;
class QIODevice;
class QTimer;
class TlsContext;

using TFtpSrvNotifyEvent = std::function<void(TFtpServer& Sender)>;
using TFtpSrvClientConnectEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, uint16_t AError)>;
using TFtpSrvAuthenticateEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, const TFtpString& UserName,
                       const TFtpString& Password, bool& Authenticated)>;
using TFtpSrvClientCommandEvent = std::function<void(
    TFtpServer& Sender, TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params, TFtpString& Answer)>;
using TFtpSrvAnswerToClientEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, TFtpString& Answer)>;
using TFtpSrvChangeDirectoryEvent = std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client,
                                                       const TFtpString& Directory, bool& Allowed)>;
using TFtpSrvBuildFilePathEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, const TFtpString& Directory,
                       const TFtpString& FileName, TFtpString& NewFileName)>;
using TFtpSrvValidateXferEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed)>;
using TFtpSrvBuildDirectoryEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, TFtpString& Directory, bool Detailed)>;
using TFtpSrvDataSessionConnectedEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, TAsyncSocket& Data, uint16_t AError)>;
using TFtpSrvDataAvailableEvent = std::function<void(
    TFtpServer& Sender, TFtpCtrlSocket& Client, TAsyncSocket& Data, char* Buf, int Len, uint16_t AError)>;
using TFtpSrvRetrDataSentEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, TAsyncSocket& Data, uint16_t AError)>;
using TFtpSrvGetUniqueFileNameEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, TFtpString& FileName)>;
// What the owner is asked about encryption (OnValidateTls): may AUTH start TLS now; may a client
// log in on a connection without TLS; may a data connection be opened without protection.
enum class TlsQuestion { Auth, PlainLogin, PlainData };
using TFtpSrvValidateTlsEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, TlsQuestion What, bool& Allowed)>;
// The end of a control connection's TLS handshake: Error is empty when it succeeded.
using TFtpSrvClientTlsEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, const std::string& Error)>;
// A connection that had not logged in was closed with Reply to make room for a newcomer, or a
// password was answered with Reply without being compared (the budget of wrong passwords).
using TFtpSrvTurnedAwayEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, const TFtpString& Reply)>;
using TFtpSrvGetProcessingEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, bool& DelayedSend)>;

// A command handler: reads Params, does its work, leaves exactly one reply in Answer. It runs only
// once the checks of its table row have passed.
using TFtpSrvCommandHandler = void (TFtpServer::*)(TFtpCtrlSocket& Client, TFtpString& Keyword,
                                                   TFtpString& Params, TFtpString& Answer);

// What the dispatcher checks before a command's handler runs, in this order; the first check
// that fails gives the command's reply and the handler does not run.
enum TFtpCommandCheck : unsigned {
    ccNone = 0,
    ccLogin = 1 << 0,      // refused before login with "530 Please login with USER and PASS."
    ccNoTransfer = 1 << 1, // refused with "425 Another transfer ..." while a transfer runs
};
using TFtpCommandChecks = unsigned; // TFtpCommandCheck values or-ed together

// The owner's answer to whether a command may work on a path (an OnValidate… or OnMakeDirectory
// event, or the home-folder rule): Allowed arrives true.
using PathQuestion = void (TFtpServer::*)(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);

// The check of a file command's path argument, made by the dispatcher after the checks above: the
// argument becomes a full path (BuildFilePath), the row's question is asked, and a refusal gives the
// row's reply without running the handler. The handler finds the allowed path in the client's
// ArgumentPath.
struct PathCheck {
    PathQuestion ask = nullptr; // nullptr: the command has no path argument to check
    // Recorded in LastCommand before the question, as the handler records it: a passive connection
    // made meanwhile ends as this command's would. A refused transfer clears FilePath, so that
    // connection has no file to read or write.
    TFtpCommandKind kind = ckPort;
    const char* refused = "";      // the reply to a refusal; "%s" stands for the full path
    const char* failed = "501 %s"; // the reply when building or asking raises; "%s": the error's message
    bool newName = false;          // the argument names a new entry: a name no listing could show is refused
    bool emptyToHandler = false;   // an empty argument goes unchecked to the handler, whose reply it is
};

struct TFtpSrvCommandTableItem {
    TFtpString Keyword; // upper case
    TFtpSrvCommandHandler Handler = nullptr;
    TFtpCommandChecks Checks = ccLogin;
    PathCheck Path; // made after Checks
};

constexpr int FTP_BASE_COMMAND_COUNT =
    33; // the built-in commands (PORT ... FEAT), always the table's first entries
constexpr int FTP_COMMAND_TABLE_SIZE = 48; // room for the additions after them

class TFtpServer : public QObject {
    friend class DataSide; // the data connections' handlers fire the server's events

public:
    explicit TFtpServer(QObject* owner = nullptr);
    ~TFtpServer() override;

    // --- Fields ---
    TFtpString Addr = "0.0.0.0";                      // local address to listen on
    TFtpString Port = "ftp";                          // decimal or a service name
    TFtpString Banner = "220 FTP Server ready.";      // greeting of every accepted client
    std::unique_ptr<TAsyncSocket> ServerSocket;       // the listener ("ServerSocket")
    std::unique_ptr<PostedMessageReceiver> MsgWindow; // hidden receiver of the posted messages
    std::unique_ptr<ListenerPark> PassiveListeners;   // passive listeners kept for the next PASV
    std::function<TFtpCtrlSocket*()> ClientClass;     // creates the object for an accepted connection
    std::vector<TFtpCtrlSocket*> ClientList;          // in acceptance order; the server owns them
    int LastClientId = 0;
    int MaxClients = 0;                   // 0 or less: no limit
    ServerLimits Limits;                  // time-outs and bounds against clients that are not the friend
    std::unique_ptr<LoginPool> Waiting;   // the connections that have not logged in yet
    std::unique_ptr<GuessBudget> Guesses; // how many passwords strangers may still try
    std::array<TFtpSrvCommandTableItem, FTP_COMMAND_TABLE_SIZE> CommandTable;
    int CommandTableCount = 0;
    intptr_t UserData = 0; // free for the owner
    int PasvPortRangeStart() const { return FPasvPortRangeStart; }
    void SetPasvPortRangeStart(int NewValue); // std::out_of_range / std::runtime_error on refusal
    int PasvPortRangeSize() const { return FPasvPortRangeSize; }
    void SetPasvPortRangeSize(int NewValue); // std::out_of_range / std::runtime_error on refusal
    std::vector<uint8_t> PasvPortTable;      // 1 while port Start + i is taken
    int PasvPortTableSize = 0;
    TFtpString PasvIpAddr; // announced in PASV replies; empty: the control connection's local address
    // Passive ports that a router forwards from another external port: PASV announces the
    // external port (the value) for the local port (the key).
    std::map<int, int> PasvAnnouncedPorts;
    // When set and true for a client's address, that client reaches this computer directly (from
    // its own network, or over IPv6): its passive replies name the control connection's local
    // address and the listener's own port, never PasvIpAddr or PasvAnnouncedPorts.
    std::function<bool(const TFtpString& peerAddr)> PasvDirectPeer;
    // Called when a passive listener gave up waiting for its client's connection (a router that
    // lost its forwardings shows this way first).
    std::function<void(const TFtpString& peerAddr)> PasvConnectionMissed;

    // --- Events (all optional) ---
    TFtpSrvNotifyEvent OnStart;
    TFtpSrvNotifyEvent OnStop;
    TFtpSrvAuthenticateEvent OnAuthenticate;
    TFtpSrvClientConnectEvent OnClientConnect;
    TFtpSrvClientConnectEvent OnClientDisconnect;
    TFtpSrvClientCommandEvent OnClientCommand;
    TFtpSrvAnswerToClientEvent OnAnswerToClient;
    TFtpSrvChangeDirectoryEvent OnChangeDirectory;
    TFtpSrvChangeDirectoryEvent OnMakeDirectory;
    TFtpSrvBuildDirectoryEvent OnBuildDirectory;
    TFtpSrvBuildDirectoryEvent OnAlterDirectory;
    TFtpSrvValidateXferEvent OnValidatePut;
    TFtpSrvValidateXferEvent OnValidateSize;
    TFtpSrvValidateXferEvent OnValidateDele; // also asked before an upload would replace a file
    TFtpSrvValidateXferEvent OnValidateRmd;
    TFtpSrvValidateXferEvent OnValidateRnFr;
    TFtpSrvValidateXferEvent OnValidateRnTo;
    TFtpSrvDataSessionConnectedEvent OnStorSessionConnected;
    TFtpSrvDataSessionConnectedEvent OnStorSessionClosed;
    TFtpSrvDataAvailableEvent OnStorDataAvailable;
    TFtpSrvValidateXferEvent OnValidateGet;
    TFtpSrvDataSessionConnectedEvent OnRetrSessionConnected;
    TFtpSrvDataSessionConnectedEvent OnRetrSessionClosed;
    TFtpSrvRetrDataSentEvent OnRetrDataSent;
    TFtpSrvGetUniqueFileNameEvent OnGetUniqueFileName;
    TFtpSrvGetProcessingEvent OnGetProcessing;
    TFtpSrvBuildFilePathEvent OnBuildFilePath;
    TFtpSrvTurnedAwayEvent OnTurnedAway;

    // --- TLS (SecurityCommands.cpp) ---
    // The certificate context AUTH TLS and protected data connections use; null: AUTH refused.
    std::shared_ptr<TlsContext> Tls;
    // A protected data connection must resume the TLS session of its control connection.
    bool TlsSessionReuseRequired = false;
    TFtpSrvValidateTlsEvent OnValidateTls; // every question allowed when not set
    TFtpSrvClientTlsEvent OnClientTls;

    // --- Control ---
    void Start();         // opens the listener; socket errors reach the caller
    void Stop();          // closes the listener; clients stay connected
    void DisconnectAll(); // releases every client at once (not from inside a client's own event)
    bool Active() const;  // listening
    int ClientCount() const;
    // Addresses with a logged-in client now: the friends the window's status line counts.
    int LoggedInAddressCount() const { return static_cast<int>(FLoggedInPerAddress.size()); }
    TFtpCtrlSocket* Client(int Index) const; // nullptr when out of range
    // Appends a command to the table ("Too many command" when it is full). Unless told otherwise a
    // command is for logged-in clients only.
    void AddCommand(const TFtpString& Keyword, TFtpSrvCommandHandler Handler,
                    TFtpCommandChecks Checks = ccLogin, PathCheck Path = {});

    // --- Dispatch and replies ---
    void DispatchCommand(TFtpCtrlSocket& Client, char* CmdBuf, int CmdLen);
    void SendAnswer(TFtpCtrlSocket& Client, TFtpString Answer); // errors are swallowed
    // Full path of a file argument (OnBuildFilePath may supply it); raises FtpServerException.
    TFtpString BuildFilePath(TFtpCtrlSocket& Client, TFtpString Directory, TFtpString FileName);

    // --- Posted messages ---
    // Posts Msg for Client, with its ID. Handled on a later turn, in posting
    // order, and only while the client is still in ClientList with the same ID.
    void PostClientMessage(unsigned Msg, TFtpCtrlSocket& Client);
    virtual void PostBeginRetr(TFtpCtrlSocket& Client);

    // --- Passive port range ---
    // Port text, "0" (any) or "" (all taken); only ports from the From-th of the range on.
    TFtpString TakePasvPort(int From = 0);
    void ReleasePasvPort(TFtpCtrlSocket& Client); // gives back the data socket's local port
    void ReleasePasvPortNumber(int Port);         // gives back a port of the range
    // Reads one number of a comma-separated list at 1-based Pos and advances Pos.
    static int GetInteger(int& Pos, const TFtpString& Text);

    // Handles one posted message (called by the hidden receiver).
    void HandleMessage(unsigned Msg, int Id, TFtpCtrlSocket* Client);

    bool Destroying() const { return FDestroying; }

protected:
    // --- Firing operations (each calls its event's handler when one is attached) ---
    virtual void TriggerServerStart();
    virtual void TriggerServerStop();
    virtual void TriggerAuthenticate(TFtpCtrlSocket& Client, const TFtpString& UserName,
                                     const TFtpString& PassWord, bool& Authenticated);
    virtual void TriggerChangeDirectory(TFtpCtrlSocket& Client, const TFtpString& Directory, bool& Allowed);
    virtual void TriggerMakeDirectory(TFtpCtrlSocket& Client, const TFtpString& Directory, bool& Allowed);
    virtual void TriggerSendAnswer(TFtpCtrlSocket& Client, TFtpString& Answer);
    virtual void TriggerClientConnect(TFtpCtrlSocket& Client, uint16_t AError);
    virtual void TriggerClientDisconnect(TFtpCtrlSocket& Client, uint16_t AError);
    virtual void TriggerClientCommand(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                                      TFtpString& Answer);
    virtual void TriggerStorSessionConnected(TFtpCtrlSocket& Client, TAsyncSocket& Data, uint16_t AError);
    virtual void TriggerStorSessionClosed(TFtpCtrlSocket& Client, TAsyncSocket& Data, uint16_t AError);
    virtual void TriggerValidatePut(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerValidateSize(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerValidateDele(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerValidateRmd(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerValidateRnFr(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerValidateRnTo(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerRetrSessionConnected(TFtpCtrlSocket& Client, TAsyncSocket& Data, uint16_t AError);
    virtual void TriggerRetrSessionClosed(TFtpCtrlSocket& Client, TAsyncSocket& Data, uint16_t AError);
    virtual void TriggerValidateGet(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerStorDataAvailable(TFtpCtrlSocket& Client, TAsyncSocket& Data, char* Buf, int Len,
                                          uint16_t AError);
    virtual void TriggerRetrDataSent(TFtpCtrlSocket& Client, TAsyncSocket& Data, uint16_t AError);
    virtual void TriggerGetUniqueFileName(TFtpCtrlSocket& Client, TFtpString& FileName);
    virtual void TriggerBuildFilePath(TFtpCtrlSocket& Client, const TFtpString& Directory,
                                      const TFtpString& FileName, TFtpString& NewFileName);

public:
    // --- Command handlers, one per command of the table (a derived server may replace any; the
    // checks of the command's row run before a replacement as before the handler it replaces) ---
#define FTP_COMMAND_HANDLER(name)                                                                            \
    virtual void name(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params, TFtpString& Answer)
    FTP_COMMAND_HANDLER(CommandUSER);
    FTP_COMMAND_HANDLER(CommandPASS);
    FTP_COMMAND_HANDLER(CommandQUIT);
    FTP_COMMAND_HANDLER(CommandNOOP);
    FTP_COMMAND_HANDLER(CommandLIST);
    FTP_COMMAND_HANDLER(CommandNLST);
    FTP_COMMAND_HANDLER(CommandDELE);
    FTP_COMMAND_HANDLER(CommandSIZE);
    FTP_COMMAND_HANDLER(CommandREST);
    FTP_COMMAND_HANDLER(CommandRNFR);
    FTP_COMMAND_HANDLER(CommandRNTO);
    FTP_COMMAND_HANDLER(CommandPORT);
    FTP_COMMAND_HANDLER(CommandSTOR);
    FTP_COMMAND_HANDLER(CommandRETR);
    FTP_COMMAND_HANDLER(CommandTYPE);
    FTP_COMMAND_HANDLER(CommandCWD);
    FTP_COMMAND_HANDLER(CommandChangeDir); // shared by CWD and CDUP
    FTP_COMMAND_HANDLER(CommandMKD);
    FTP_COMMAND_HANDLER(CommandRMD);
    FTP_COMMAND_HANDLER(CommandCDUP);
    FTP_COMMAND_HANDLER(CommandXPWD);
    FTP_COMMAND_HANDLER(CommandPWD);
    FTP_COMMAND_HANDLER(CommandSYST);
    FTP_COMMAND_HANDLER(CommandABOR);
    FTP_COMMAND_HANDLER(CommandPASV);
    FTP_COMMAND_HANDLER(CommandAPPE);
    FTP_COMMAND_HANDLER(CommandSTRU);
    FTP_COMMAND_HANDLER(CommandMDTM);
    FTP_COMMAND_HANDLER(CommandMODE);
    FTP_COMMAND_HANDLER(CommandOVER);
    FTP_COMMAND_HANDLER(CommandSTOU);
    FTP_COMMAND_HANDLER(CommandFEAT);
    // Added after the 33 built-in commands (OPTS, and the extended data commands of IPv6)
    FTP_COMMAND_HANDLER(CommandOPTS);
    FTP_COMMAND_HANDLER(CommandEPSV);
    FTP_COMMAND_HANDLER(CommandEPRT);
    // FTP over TLS (SecurityCommands.cpp); TLSHELLO is the internal line for a TLS handshake
    // that came without AUTH.
    FTP_COMMAND_HANDLER(CommandAUTH);
    FTP_COMMAND_HANDLER(CommandPBSZ);
    FTP_COMMAND_HANDLER(CommandPROT);
    FTP_COMMAND_HANDLER(CommandCCC);
    FTP_COMMAND_HANDLER(CommandTLSHELLO);
#undef FTP_COMMAND_HANDLER

    // --- TLS policy (SecurityCommands.cpp) ---
    // The owner's answer (true when OnValidateTls is not set).
    bool TlsAllowed(TFtpCtrlSocket& Client, TlsQuestion What);
    // AUTH would be accepted now: a context with a certificate, allowed by the owner.
    bool TlsOffered(TFtpCtrlSocket& Client);
    // FEAT's lines for TLS ("  AUTH TLS\r\n  PBSZ\r\n  PROT\r\n"), empty while not offered.
    TFtpString TlsFeatureLines(TFtpCtrlSocket& Client);
    // True (with the 530 reply in Answer) when the owner requires TLS for logging in and this
    // connection has none.
    bool RefusedPlainLogin(TFtpCtrlSocket& Client, TFtpString& Answer);

    // --- Data side (data connections, downloads, listings, uploads) ---
    // Prepares the data socket for a download or a listing and starts the transfer.
    virtual void StartSending(TFtpCtrlSocket& Client);
    // The body of LIST and NLST: builds the listing (or takes the owner's) and starts sending it.
    virtual void ListDirectory(TFtpCtrlSocket& Client, bool Detailed, TFtpString& Answer, TFtpString& Params);
    // Searches the disk for Params (a directory, a file or a pattern) and writes the listing lines.
    virtual void WriteListing(TFtpCtrlSocket& Client, const TFtpString& Params, bool Detailed,
                              QIODevice& Stream);

protected:
    // The login guard: true (and Answer set to the 530 reply) when Client is not logged in.
    bool NotLoggedIn(TFtpCtrlSocket& Client, TFtpString& Answer) const;
    // The checks of a command's table row: true (and Answer set to the refusal) when one fails.
    bool RefusedBeforeHandler(TFtpCtrlSocket& Client, TFtpCommandChecks Checks, TFtpString& Answer) const;
    // The path check of a command's row on Argument: true (and Answer set) when it refuses or fails;
    // else the allowed full path is in Client.ArgumentPath. STOU asks it of the name it makes.
    bool PathRefused(TFtpCtrlSocket& Client, const PathCheck& Check, const TFtpString& Argument,
                     TFtpString& Answer);
    // The two path questions that are no OnValidate… event.
    void AskMakeDirectory(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    void AskInsideHome(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    // True when an upload to Path from Client.RestartPos would destroy bytes it may not: the
    // owner's OnValidateDele decides whether the file may be replaced (remembered for the open).
    bool UploadWouldDestroy(TFtpCtrlSocket& Client, const TFtpString& Path);

private:
    void ServerSocketSessionAvailable(TAsyncSocket& Sender, uint16_t ErrCode);
    void ServerSocketStateChange(TAsyncSocket& Sender, TSocketState OldState, TSocketState NewState);
    void ClientSessionClosed(TFtpCtrlSocket& Client, uint16_t ErrCode);
    void ClientDataSent(TFtpCtrlSocket& Client, uint16_t ErrCode);
    // The limits (SessionGuard.cpp).
    int ClientsFrom(const std::string& Address) const; // connections from the address now
    void PauseAccepting(int ErrorCode);
    void StartGuardTimer();
    void CheckTimeouts();
    TFtpString TimeoutReply(TFtpCtrlSocket& Client, ClientGuard::Clock::time_point Now);
    void CheckPassiveTimeout(TFtpCtrlSocket& Client, ClientGuard::Clock::time_point Now);
    void CloseClientWith(TFtpCtrlSocket& Client, const TFtpString& Reply);
    void HoldLoginAnswer(TFtpCtrlSocket& Client, const TFtpString& Answer);
    void AfterFailedLogin(TFtpCtrlSocket& Client);
    void CountRefusalBeforeLogin(TFtpCtrlSocket& Client, const TFtpString& Answer);
    // Makes room in the pool of connections that have not logged in (closing the oldest where it
    // is full) and adds the newcomer to it.
    void AdmitWaiting(TFtpCtrlSocket& Client);
    // Before a password is compared: the refusal (the client limit, the budget of wrong
    // passwords), or empty when it may be compared.
    TFtpString RefusedBeforeCompare(TFtpCtrlSocket& Client);
    // After the right password: the refusal of the client limits, or empty.
    TFtpString RefusedAfterLogin(TFtpCtrlSocket& Client);
    void LoggedInOrFailed(TFtpCtrlSocket& Client, bool Authenticated);
    int LoggedInCount(const std::string* Address) const;
    void TurnAway(TFtpCtrlSocket& Client, const TFtpString& Reply);
    void Reply(TFtpCtrlSocket& Client, const TFtpString& Answer); // a command's reply, counted
    void ReleaseClient(TFtpCtrlSocket* Client);
    bool ClientIsListed(const TFtpCtrlSocket* Client) const;
    // The client list's lookups (FtpServer.cpp): a client enters the index once it has its
    // connection and leaves it when it leaves ClientList.
    void IndexClient(TFtpCtrlSocket* Client);
    void UnindexClient(TFtpCtrlSocket* Client);
    // A client counts as logged in from its 230 until it sends USER again or its connection ends.
    void CountLogin(const TFtpCtrlSocket* Client, bool LoggedIn);
    std::vector<TFtpCtrlSocket*>::iterator ListedAt(TFtpCtrlSocket* Client);
    void FillCommandTable();

    int FPasvPortRangeStart = 0;
    int FPasvPortRangeSize = 0;
    bool FDestroying = false;
    std::unique_ptr<QTimer> FGuardTimer; // one timer for every client's time-outs
    bool FAcceptWarned = false;          // the warning of a full descriptor table was written
    // Every client in ClientList with the address it was counted under, and the logged-in clients
    // in all and under each address: what is asked at every message and every login, without a
    // walk through the list.
    std::unordered_map<const TFtpCtrlSocket*, std::string> FListed;
    std::unordered_set<const TFtpCtrlSocket*> FLoggedIn;
    std::unordered_map<std::string, int> FLoggedInPerAddress;
};
