// TFtpServer: construction, start and stop, the accept path, the client list and the handling of
// the posted messages.
#include "FtpServer.h"

#include "DataSide.h"
#include "GuessBudget.h"
#include "ListenerPark.h"
#include "LoginPool.h"
#include "PostedMessages.h"
#include "SocketErrors.h"

#include <QTimer>

#include <algorithm>

TFtpServer::TFtpServer(QObject* owner) : QObject(owner) {
    MsgWindow = std::make_unique<PostedMessageReceiver>(*this);
    PassiveListeners = std::make_unique<ListenerPark>();
    Waiting = std::make_unique<LoginPool>();
    Guesses = std::make_unique<GuessBudget>();
    ServerSocket = std::make_unique<TAsyncSocket>("ServerSocket");
    ClientClass = [] { return new TFtpCtrlSocket(); };
    FillCommandTable();
}

TFtpServer::~TFtpServer() {
    FDestroying = true; // no events from here on
    FGuardTimer.reset();
    ServerSocket.reset();
    std::vector<TFtpCtrlSocket*> clients;
    clients.swap(ClientList);
    FListed.clear();
    FLoggedIn.clear();
    FLoggedInPerAddress.clear();
    for (TFtpCtrlSocket* c : clients)
        delete c;
    PasvPortTable.clear();
    PasvPortTableSize = 0;
    PassiveListeners.reset();
    MsgWindow.reset(); // pending messages are dropped with it
}

// Does nothing while already listening, so a changed Addr or Port takes effect only at a Start
// that follows a Stop.
void TFtpServer::Start() {
    if (ServerSocket->State() == ssListening) return;
    ServerSocket->SetPort(Port);
    ServerSocket->SetProto("tcp");
    ServerSocket->SetAddr(Addr);
    // The handlers are attached before Listen, so that the change to ssListening already reaches
    // ServerSocketStateChange and fires OnStart.
    ServerSocket->OnSessionAvailable = [this](TAsyncSocket& s, uint16_t e) {
        ServerSocketSessionAvailable(s, e);
    };
    ServerSocket->OnChangeState = [this](TAsyncSocket& s, TSocketState o, TSocketState n) {
        ServerSocketStateChange(s, o, n);
    };
    // An error while accepting must not close the listener.
    ServerSocket->OnBgException = [](TAsyncSocket& s, const std::exception& e, bool& CanClose) {
        qWarning("%s: %s", s.Name.c_str(), e.what());
        CanClose = false;
    };
    // On 0.0.0.0 IPv6 clients are served too, where the system has IPv6.
    ServerSocket->SetComponentOptions(soNoReceiveLoop | soBothFamilies);
    ServerSocket->Listen();
}

// OnStop is not fired here but from ServerSocketStateChange, when the listener reaches ssClosed.
// The parked passive listeners are closed as well.
void TFtpServer::Stop() {
    if (ServerSocket) ServerSocket->Close();
    if (PassiveListeners) PassiveListeners->CloseAll();
}

bool TFtpServer::Active() const {
    return ServerSocket && ServerSocket->State() == ssListening;
}

int TFtpServer::ClientCount() const {
    return static_cast<int>(ClientList.size());
}

// An index is good only until the list changes: releasing client 0 moves the former client 1 to
// index 0.
TFtpCtrlSocket* TFtpServer::Client(int Index) const {
    if (Index < 0 || Index >= ClientCount()) return nullptr;
    return ClientList[static_cast<size_t>(Index)];
}

bool TFtpServer::ClientIsListed(const TFtpCtrlSocket* Client) const {
    return FListed.find(Client) != FListed.end();
}

void TFtpServer::IndexClient(TFtpCtrlSocket* Client) {
    FListed.emplace(Client, Client->PeerAddr());
}

void TFtpServer::UnindexClient(TFtpCtrlSocket* Client) {
    CountLogin(Client, false);
    FListed.erase(Client);
}

void TFtpServer::CountLogin(const TFtpCtrlSocket* Client, bool LoggedIn) {
    auto listed = FListed.find(Client);
    if (listed == FListed.end()) return;
    if (LoggedIn) {
        if (FLoggedIn.insert(Client).second) ++FLoggedInPerAddress[listed->second];
        return;
    }
    if (FLoggedIn.erase(Client) == 0) return;
    auto count = FLoggedInPerAddress.find(listed->second);
    if (count != FLoggedInPerAddress.end() && --count->second <= 0) FLoggedInPerAddress.erase(count);
}

// ClientList is in acceptance order, so in the order of the clients' IDs.
std::vector<TFtpCtrlSocket*>::iterator TFtpServer::ListedAt(TFtpCtrlSocket* Client) {
    auto it = std::lower_bound(ClientList.begin(), ClientList.end(), Client->ID,
                               [](const TFtpCtrlSocket* c, int id) { return c->ID < id; });
    if (it != ClientList.end() && *it == Client) return it;
    return std::find(ClientList.begin(), ClientList.end(), Client); // an owner reordered the list
}

void TFtpServer::ServerSocketStateChange(TAsyncSocket&, TSocketState, TSocketState NewState) {
    // The destructor sets the flag before it destroys the listener, so closing it there does not
    // call the owner's OnStop.
    if (FDestroying) return;
    if (NewState == ssListening)
        TriggerServerStart();
    else if (NewState == ssClosed)
        TriggerServerStop();
}

void TFtpServer::ServerSocketSessionAvailable(TAsyncSocket&, uint16_t ErrCode) {
    if (ErrCode != 0) throw FtpServerException("Session available error #" + std::to_string(ErrCode));
    ++LastClientId;
    TFtpCtrlSocket* client = ClientClass();
    ClientList.push_back(client);
    client->Name = "ClientSocket" + std::to_string(LastClientId);
    client->DataSocket->Name = "DataSocket" + std::to_string(LastClientId);
    client->ID = LastClientId;
    client->Banner = Banner;
    try {
        client->SetHSocket(ServerSocket->Accept());
    } catch (const ESocketException& e) {
        // Nothing was accepted: the new client never had a connection, so it leaves at once.
        ClientList.erase(ListedAt(client));
        delete client;
        const int code = e.ErrorCode();
        if (code == WSAEMFILE || code == WSAENOBUFS) {
            PauseAccepting(code);
            return;
        }
        throw;
    } catch (...) {
        ClientList.erase(ListedAt(client));
        delete client;
        throw;
    }
    FAcceptWarned = false;
    IndexClient(client);
    client->OnCommand = [this](TFtpCtrlSocket& c, char* buf, int len) { DispatchCommand(c, buf, len); };
    client->OnSessionClosed = [this, client](TAsyncSocket&, uint16_t e) { ClientSessionClosed(*client, e); };
    client->OnDataSent = [this, client](TAsyncSocket&, uint16_t e) { ClientDataSent(*client, e); };
    TriggerClientConnect(*client, ErrCode);
    if (!ClientIsListed(client) || client->State() != ssConnected) return;
    // The client limits count logged-in clients (checked at the login); until then the
    // connection draws from the pool of those that have not logged in.
    AdmitWaiting(*client);
    client->MaxHeldReplyBytes = Limits.maxHeldReplyBytes;
    client->BeginSession();
    StartGuardTimer();
}

void TFtpServer::ClientSessionClosed(TFtpCtrlSocket& Client, uint16_t) {
    CountLogin(&Client, false);
    PostClientMessage(WM_FTPSRV_RELEASE_CLIENT, Client);
}

void TFtpServer::ClientDataSent(TFtpCtrlSocket& Client, uint16_t) {
    if (Client.CloseWhenSent) {
        // Cleared before posting, so that further data-sent events do not post the same request
        // again. HandleMessage sets it once more if data is still waiting.
        Client.CloseWhenSent = false;
        PostClientMessage(WM_FTPSRV_CLOSE_WHEN_SENT, Client);
    }
}

void TFtpServer::PostClientMessage(unsigned Msg, TFtpCtrlSocket& Client) {
    if (FDestroying || !MsgWindow) return;
    if (Msg == WM_FTPSRV_DATA_FAILED || Msg == WM_FTPSRV_DATA_DONE)
        Client.Transfer.closeFor = Client.Transfer.connectionNumber;
    MsgWindow->Post(Msg, Client.ID, &Client); // the number tells a new client at a freed one's address
}

void TFtpServer::PostBeginRetr(TFtpCtrlSocket& Client) {
    PostClientMessage(WM_FTPSRV_BEGIN_RETR, Client);
}

void TFtpServer::HandleMessage(unsigned Msg, int Id, TFtpCtrlSocket* Client) {
    if (FDestroying || !ClientIsListed(Client)) return; // a client that has gone, or another one
    if (Client->ID != Id) return;
    switch (Msg) {
    case WM_FTPSRV_CLOSE_WHEN_SENT:
        if (Client->AllSent())
            Client->Close();
        else
            Client->CloseWhenSent = true;
        break;
    case WM_FTPSRV_RELEASE_CLIENT:
        ReleaseClient(Client);
        break;
    case WM_FTPSRV_DATA_FAILED:
        // Only the connection the close was posted for: a later one (a new PASV came first) stays.
        if (Client->DataSocket && Client->Transfer.closeFor == Client->Transfer.connectionNumber) {
            ReleasePasvPort(*Client);
            Client->DataSocket->Shutdown(2);
            Client->DataSocket->Close();
        }
        break;
    case WM_FTPSRV_DATA_DONE:
        if (Client->DataSocket && Client->Transfer.closeFor == Client->Transfer.connectionNumber) {
            ReleasePasvPort(*Client);
            Client->DataSocket->Close();
        }
        break;
    case WM_FTPSRV_BEGIN_RETR:
        Client->Transfer.startPosted = false;
        try {
            StartSending(*Client);
        } catch (const std::exception& e) {
            // Outside any command (no PORT given, for instance): the client still learns why.
            DataSide::DropPassive(*this, *Client);
            DataSide::FreeEngineStream(*Client);
            Client->Transfer.downloadClaimed = false;
            SendAnswer(*Client, std::string("501 Cannot RETR. ") + e.what());
        }
        break;
    default:
        break;
    }
}

void TFtpServer::ReleaseClient(TFtpCtrlSocket* Client) {
    try {
        TAsyncSocket& data = *Client->DataSocket;
        if (Client->DataSessionActive && data.OnSessionClosed) data.OnSessionClosed(data, FTP_WSAENOTCONN);
    } catch (const std::exception& e) {
        qWarning("%s: error while ending the transfer: %s", Client->Name.c_str(), e.what());
    } catch (...) {
    }
    ReleasePasvPort(*Client);
    if (Waiting) Waiting->Remove(Client);
    auto it = ListedAt(Client);
    if (it != ClientList.end()) ClientList.erase(it);
    UnindexClient(Client);
    try {
        TriggerClientDisconnect(*Client, 0);
    } catch (const std::exception& e) {
        qWarning("%s: error in the disconnect handler: %s", Client->Name.c_str(), e.what());
    } catch (...) {
    }
    delete Client;
}

void TFtpServer::DisconnectAll() {
    // Reads the front anew on each pass instead of using an iterator, since ReleaseClient erases
    // from the list and runs owner code that may change it too.
    while (!ClientList.empty())
        ReleaseClient(ClientList.front());
}

// Leaves Answer untouched when the client is logged in.
bool TFtpServer::NotLoggedIn(TFtpCtrlSocket& Client, TFtpString& Answer) const {
    if (Client.FtpState == ftpcReady) return false;
    Answer = "530 Please login with USER and PASS.";
    return true;
}

// --- Firing operations ---

void TFtpServer::TriggerServerStart() {
    // Calling an empty std::function throws std::bad_function_call, so this and the Trigger
    // methods below test the event first.
    if (OnStart) OnStart(*this);
}
void TFtpServer::TriggerServerStop() {
    if (OnStop) OnStop(*this);
}
// Without a handler Authenticated keeps the value the caller gave it, so the caller's initial
// value is the default decision. The same holds for Allowed in the methods below.
void TFtpServer::TriggerAuthenticate(TFtpCtrlSocket& Client, const TFtpString& UserName,
                                     const TFtpString& PassWord, bool& Authenticated) {
    if (OnAuthenticate) OnAuthenticate(*this, Client, UserName, PassWord, Authenticated);
}
void TFtpServer::TriggerChangeDirectory(TFtpCtrlSocket& Client, const TFtpString& Directory, bool& Allowed) {
    if (OnChangeDirectory) OnChangeDirectory(*this, Client, Directory, Allowed);
}
void TFtpServer::TriggerMakeDirectory(TFtpCtrlSocket& Client, const TFtpString& Directory, bool& Allowed) {
    if (OnMakeDirectory) OnMakeDirectory(*this, Client, Directory, Allowed);
}
// Answer is passed by reference, so the handler can rewrite the reply text.
void TFtpServer::TriggerSendAnswer(TFtpCtrlSocket& Client, TFtpString& Answer) {
    if (OnAnswerToClient) OnAnswerToClient(*this, Client, Answer);
}
void TFtpServer::TriggerClientConnect(TFtpCtrlSocket& Client, uint16_t AError) {
    if (OnClientConnect) OnClientConnect(*this, Client, AError);
}
void TFtpServer::TriggerClientDisconnect(TFtpCtrlSocket& Client, uint16_t AError) {
    if (OnClientDisconnect) OnClientDisconnect(*this, Client, AError);
}
// Keyword, Params and Answer are all modifiable, so a handler can change the command as well as
// supply a reply.
void TFtpServer::TriggerClientCommand(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                                      TFtpString& Answer) {
    if (OnClientCommand) OnClientCommand(*this, Client, Keyword, Params, Answer);
}
void TFtpServer::TriggerStorSessionConnected(TFtpCtrlSocket& Client, TAsyncSocket& Data, uint16_t AError) {
    if (OnStorSessionConnected) OnStorSessionConnected(*this, Client, Data, AError);
}
void TFtpServer::TriggerStorSessionClosed(TFtpCtrlSocket& Client, TAsyncSocket& Data, uint16_t AError) {
    if (OnStorSessionClosed) OnStorSessionClosed(*this, Client, Data, AError);
}
// FilePath is modifiable here and in the other Validate methods: a handler can redirect the
// operation to another path besides allowing or refusing it.
void TFtpServer::TriggerValidatePut(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidatePut) OnValidatePut(*this, Client, FilePath, Allowed);
}
void TFtpServer::TriggerValidateSize(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateSize) OnValidateSize(*this, Client, FilePath, Allowed);
}
void TFtpServer::TriggerValidateDele(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateDele) OnValidateDele(*this, Client, FilePath, Allowed);
}
void TFtpServer::TriggerValidateRmd(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateRmd) OnValidateRmd(*this, Client, FilePath, Allowed);
}
void TFtpServer::TriggerValidateRnFr(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateRnFr) OnValidateRnFr(*this, Client, FilePath, Allowed);
}
void TFtpServer::TriggerValidateRnTo(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateRnTo) OnValidateRnTo(*this, Client, FilePath, Allowed);
}
void TFtpServer::TriggerRetrSessionConnected(TFtpCtrlSocket& Client, TAsyncSocket& Data, uint16_t AError) {
    if (OnRetrSessionConnected) OnRetrSessionConnected(*this, Client, Data, AError);
}
void TFtpServer::TriggerRetrSessionClosed(TFtpCtrlSocket& Client, TAsyncSocket& Data, uint16_t AError) {
    if (OnRetrSessionClosed) OnRetrSessionClosed(*this, Client, Data, AError);
}
void TFtpServer::TriggerValidateGet(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateGet) OnValidateGet(*this, Client, FilePath, Allowed);
}
void TFtpServer::TriggerStorDataAvailable(TFtpCtrlSocket& Client, TAsyncSocket& Data, char* Buf, int Len,
                                          uint16_t AError) {
    if (OnStorDataAvailable) OnStorDataAvailable(*this, Client, Data, Buf, Len, AError);
}
void TFtpServer::TriggerRetrDataSent(TFtpCtrlSocket& Client, TAsyncSocket& Data, uint16_t AError) {
    if (OnRetrDataSent) OnRetrDataSent(*this, Client, Data, AError);
}
void TFtpServer::TriggerGetUniqueFileName(TFtpCtrlSocket& Client, TFtpString& FileName) {
    if (OnGetUniqueFileName) OnGetUniqueFileName(*this, Client, FileName);
}
// Directory and FileName are read-only inputs; the handler gives its result through NewFileName,
// which stays as the caller set it when no handler is attached.
void TFtpServer::TriggerBuildFilePath(TFtpCtrlSocket& Client, const TFtpString& Directory,
                                      const TFtpString& FileName, TFtpString& NewFileName) {
    if (OnBuildFilePath) OnBuildFilePath(*this, Client, Directory, FileName, NewFileName);
}
