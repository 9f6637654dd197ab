// The server's limits against clients that are not the friend: time-outs driven by one timer for
// every client, the delay and count of wrong passwords and their budget, the bound on refused
// commands before login, the pool of connections that have not logged in, the client limits
// checked at the login, and the pause of accepting when the process has no descriptor left.
#include "DataSide.h"
#include "FtpServer.h"
#include "GuessBudget.h"
#include "LoginPool.h"
#include "SocketErrors.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

using Clock = ClientGuard::Clock;

// "1 second", "60 seconds".
std::string Seconds(int ms) {
    const int seconds = (ms + 999) / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

bool Expired(Clock::time_point since, Clock::time_point now, int ms) {
    return ms > 0 && now - since >= std::chrono::milliseconds(ms);
}

// A transfer that moves data, or is about to: the client is not idle while it runs.
bool TransferBusy(TFtpCtrlSocket& client) {
    const TSocketState data = client.DataSocket->State();
    return client.DataSessionActive || client.Transfer.startPosted || data == ssConnected ||
           data == ssConnecting;
}

} // namespace

void TFtpServer::PauseAccepting(int ErrorCode) {
    // The connection stays queued in the system; accepting again at once would only fail again
    // (and the listener would be reported ready for ever).
    ServerSocket->SetReadPaused(true);
    if (!FAcceptWarned) {
        FAcceptWarned = true;
        qWarning("%s: cannot accept a connection (%s); clients already connected are still served, new "
                 "ones wait",
                 ServerSocket->Name.c_str(), WinsockErrorText(ErrorCode).c_str());
    }
    QTimer::singleShot(std::max(Limits.acceptPauseMs, 1), this, [this] {
        if (ServerSocket && ServerSocket->State() == ssListening) ServerSocket->SetReadPaused(false);
    });
}

void TFtpServer::StartGuardTimer() {
    if (!FGuardTimer) {
        FGuardTimer = std::make_unique<QTimer>();
        QObject::connect(FGuardTimer.get(), &QTimer::timeout, this, [this] { CheckTimeouts(); });
    }
    if (FGuardTimer->isActive()) return;
    // A quarter of the shortest time-out, at most a second: a closing comes at most that late.
    int shortest = 1000 * 4;
    for (int ms : {Limits.loginTimeoutMs, Limits.idleTimeoutMs, Limits.passiveTimeoutMs})
        if (ms > 0) shortest = std::min(shortest, ms);
    FGuardTimer->start(std::max(shortest / 4, 10));
}

void TFtpServer::CheckTimeouts() {
    if (FDestroying) return;
    const Clock::time_point now = Clock::now();
    const std::vector<TFtpCtrlSocket*> clients = ClientList; // closing a client never frees it here
    for (TFtpCtrlSocket* client : clients) {
        if (!ClientIsListed(client) || client->State() != ssConnected) continue;
        CheckPassiveTimeout(*client, now);
        const TFtpString reply = TimeoutReply(*client, now);
        if (!reply.empty()) CloseClientWith(*client, reply);
    }
    if (ClientList.empty() && FGuardTimer) FGuardTimer->stop();
}

TFtpString TFtpServer::TimeoutReply(TFtpCtrlSocket& Client, Clock::time_point Now) {
    ClientGuard& g = Client.Guard;
    if (g.readingPaused && Expired(g.pausedSince, Now, Limits.idleTimeoutMs))
        return "421 Replies not read for " + Seconds(Limits.idleTimeoutMs) + ": closing control connection.";
    if (Client.FtpState != ftpcReady) {
        // A TLS handshake under way has a timer of its own, as long as the login's; a reply in
        // clear would only land in the middle of its records.
        if (Client.TlsHandshaking()) return {};
        if (Expired(g.sessionStart, Now, Limits.loginTimeoutMs))
            return "421 Login time-out (" + Seconds(Limits.loginTimeoutMs) + "): closing control connection.";
        return {};
    }
    if (TransferBusy(Client)) {
        g.lastCommand = Now; // idle time counts from the end of the transfer
        return {};
    }
    if (Expired(g.lastCommand, Now, Limits.idleTimeoutMs))
        return "421 Idle time-out (" + Seconds(Limits.idleTimeoutMs) + "): closing control connection.";
    return {};
}

void TFtpServer::CheckPassiveTimeout(TFtpCtrlSocket& Client, Clock::time_point Now) {
    TAsyncSocket& data = *Client.DataSocket;
    if (data.State() != ssListening || !Expired(Client.Guard.passiveSince, Now, Limits.passiveTimeoutMs))
        return;
    // Like ABOR: a transfer that waits for this connection ends with its failure reply, and what
    // it prepared (a listing, an open file) is freed with the listener.
    if (Client.PassiveStart) {
        Client.TransferError = "No data connection within " + Seconds(Limits.passiveTimeoutMs);
        Client.TransferAborted = true;
    }
    DataSide::GiveBackPassivePort(*this, Client);
    data.Close();
    if (!Client.PassiveStart) DataSide::FreeEngineStream(Client);
    Client.PassiveStart = false;
    if (PasvConnectionMissed) PasvConnectionMissed(Client.PeerAddr());
}

void TFtpServer::CloseClientWith(TFtpCtrlSocket& Client, const TFtpString& Reply) {
    SendAnswer(Client, Reply);
    Client.Close(); // a reply that cannot go out now (the client does not read) is dropped
}

void TFtpServer::HoldLoginAnswer(TFtpCtrlSocket& Client, const TFtpString& Answer) {
    // The client's next commands wait in its line buffer meanwhile; other clients are served.
    TFtpCtrlSocket* client = &Client;
    const int id = Client.ID;
    QTimer::singleShot(Limits.loginFailureDelayMs, this, [this, client, id, Answer] {
        if (FDestroying || !ClientIsListed(client) || client->ID != id) return;
        client->Guard.loginDelayRunning = false;
        if (client->State() != ssConnected) return;
        SendAnswer(*client, Answer);
        AfterFailedLogin(*client);
        if (client->State() == ssConnected) client->ResumeCommands();
    });
}

void TFtpServer::AfterFailedLogin(TFtpCtrlSocket& Client) {
    if (Limits.maxLoginFailures > 0 && Client.Guard.failedLogins >= Limits.maxLoginFailures)
        CloseClientWith(Client, "421 Too many failed logins: closing control connection.");
}

void TFtpServer::CountRefusalBeforeLogin(TFtpCtrlSocket& Client, const TFtpString& Answer) {
    if (Client.FtpState == ftpcReady || Answer.empty() || Answer[0] != '5') return;
    if (Client.State() != ssConnected || Limits.maxRefusedBeforeLogin <= 0) return;
    if (++Client.Guard.refusedBeforeLogin > Limits.maxRefusedBeforeLogin)
        CloseClientWith(Client, "421 Too many refused commands before login: closing control connection.");
}

void TFtpServer::TurnAway(TFtpCtrlSocket& Client, const TFtpString& Reply) {
    try {
        if (OnTurnedAway) OnTurnedAway(*this, Client, Reply);
    } catch (const std::exception& e) {
        qWarning("%s: error in the turned-away handler: %s", Client.Name.c_str(), e.what());
    }
}

void TFtpServer::AdmitWaiting(TFtpCtrlSocket& Client) {
    const LoginPool::Bounds bounds{Limits.maxNotLoggedIn, Limits.maxNotLoggedInPerNetwork,
                                   Limits.maxNotLoggedInPerAddress};
    const std::string address = Client.PeerAddr();
    // Each drop frees one place; the bound on the loop only guards against a pool that lies.
    for (int i = 0; i <= Waiting->Count(); ++i) {
        TFtpCtrlSocket* victim = Waiting->Victim(address, bounds);
        if (!victim) break;
        Waiting->Remove(victim);
        const TFtpString reply = "421 Too many connections waiting to log in: closing control connection.";
        TurnAway(*victim, reply);
        if (ClientIsListed(victim) && victim->State() == ssConnected) CloseClientWith(*victim, reply);
    }
    Waiting->Add(&Client, address);
}

int TFtpServer::LoggedInCount(const std::string* Address) const {
    if (!Address) return static_cast<int>(FLoggedIn.size());
    auto it = FLoggedInPerAddress.find(*Address);
    return it == FLoggedInPerAddress.end() ? 0 : it->second;
}

TFtpString TFtpServer::RefusedBeforeCompare(TFtpCtrlSocket& Client) {
    // A full server compares no password: a stranger learns nothing and spends no budget.
    if (MaxClients > 0 && LoggedInCount(nullptr) >= MaxClients) return "421 Too many users connected.";
    int wait = 0;
    bool everyone = false;
    if (Guesses->MayTry(Client.PeerAddr(), &wait, &everyone)) return {};
    const TFtpString reply = std::string("421 Too many wrong passwords") +
                             (everyone ? " lately" : " from your address") + ": try again in " +
                             Seconds(wait * 1000) + ".";
    TurnAway(Client, reply);
    return reply;
}

TFtpString TFtpServer::RefusedAfterLogin(TFtpCtrlSocket& Client) {
    const std::string address = Client.PeerAddr();
    if (Limits.maxClientsPerAddress > 0 && LoggedInCount(&address) >= Limits.maxClientsPerAddress)
        return "421 Too many connections from your address.";
    return {};
}

void TFtpServer::LoggedInOrFailed(TFtpCtrlSocket& Client, bool Authenticated) {
    if (Authenticated) {
        Guesses->Succeeded(Client.PeerAddr());
        Waiting->Remove(&Client);
    } else {
        Guesses->Failed(Client.PeerAddr());
    }
}
