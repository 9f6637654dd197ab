/*
 * Forwards the events of one TFtpServer to the parts that decide on them or record them. BindAll
 * fills the server's event slots with small lambdas that drop the server argument and call the
 * methods here, which in turn use the access policy, the virtual directory, the server control,
 * the stranger notice or the log. Verdicts travel back through the bool references the server
 * passed in. Dialogue lines go through limit_, while data connection errors go straight to log_. A
 * virtual stream is given back when its download closes or its client leaves.
 */
#include "ConsoleCore.h"

#include "FtpServer.h"
#include "LogLines.h"

// Members are built in the order the header declares them: log_ comes first because the parts
// below take it. policy_ receives settings before encryption_ moves settings.encryption out; with
// those two swapped, the policy would get a settings object whose encryption accessors had been
// moved from. The stranger callback uses control_, which is declared earlier and is therefore
// built before strangers_ and destroyed after it.
ConsoleCore::ConsoleCore(TFtpServer& server, ConsoleSettings settings, StartSettings startSettings,
                         StatusView view, ActivityLog::Output logOutput)
    : server_(server), log_(std::move(logOutput)), policy_(settings, log_), virtual_(log_),
      control_(server, std::move(startSettings), std::move(view), log_),
      strangers_(log_, [this](bool active) { control_.SetStrangersTurnedAway(active); }),
      encryption_(server, std::move(settings.encryption), log_) {}

// The lambdas keep a bare this pointer, so the server must not raise an event once this object is
// gone. Reference parameters are passed on as references: a method that sets allowed or
// authenticated changes the server's own variable.
void ConsoleCore::BindAll() {
    using C = TFtpCtrlSocket;
    using S = TFtpString;
    TFtpServer& s = server_;
    s.OnStart = [this](TFtpServer&) { ServerStart(); };
    s.OnStop = [this](TFtpServer&) { ServerStop(); };
    s.OnAuthenticate = [this](TFtpServer&, C& c, const S& u, const S& p, bool& a) {
        Authenticate(c, u, p, a);
    };
    s.OnClientConnect = [this](TFtpServer&, C& c, uint16_t e) { ClientConnect(c, e); };
    s.OnClientDisconnect = [this](TFtpServer&, C& c, uint16_t e) { ClientDisconnect(c, e); };
    s.OnClientCommand = [this](TFtpServer&, C& c, S& k, S& p, S& a) { ClientCommand(c, k, p, a); };
    s.OnAnswerToClient = [this](TFtpServer&, C& c, S& a) { AnswerToClient(c, a); };
    s.OnChangeDirectory = [this](TFtpServer&, C& c, const S& d, bool& a) { ChangeDirectory(c, d, a); };
    s.OnMakeDirectory = [this](TFtpServer&, C& c, const S& d, bool& a) { MakeDirectory(c, d, a); };
    s.OnBuildDirectory = [this](TFtpServer&, C& c, S& d, bool x) { BuildDirectory(c, d, x); };
    s.OnAlterDirectory = [this](TFtpServer&, C& c, S& d, bool x) { AlterDirectory(c, d, x); };
    s.OnStorSessionConnected = [this](TFtpServer&, C& c, TAsyncSocket& d, uint16_t e) {
        StorSessionConnected(c, d, e);
    };
    s.OnStorSessionClosed = [this](TFtpServer&, C& c, TAsyncSocket& d, uint16_t e) {
        StorSessionClosed(c, d, e);
    };
    s.OnRetrSessionConnected = [this](TFtpServer&, C& c, TAsyncSocket& d, uint16_t e) {
        RetrSessionConnected(c, d, e);
    };
    s.OnRetrSessionClosed = [this](TFtpServer&, C& c, TAsyncSocket& d, uint16_t e) {
        RetrSessionClosed(c, d, e);
    };
    s.OnRetrDataSent = [this](TFtpServer&, C& c, TAsyncSocket& d, uint16_t e) { RetrDataSent(c, d, e); };
    s.OnValidatePut = [this](TFtpServer&, C& c, S& f, bool& a) { ValidatePut(c, f, a); };
    s.OnValidateDele = [this](TFtpServer&, C& c, S& f, bool& a) { ValidateDele(c, f, a); };
    s.OnValidateRmd = [this](TFtpServer&, C& c, S& f, bool& a) { ValidateRmd(c, f, a); };
    s.OnValidateRnFr = [this](TFtpServer&, C& c, S& f, bool& a) { ValidateRnFr(c, f, a); };
    s.OnValidateRnTo = [this](TFtpServer&, C& c, S& f, bool& a) { ValidateRnTo(c, f, a); };
    s.OnValidateGet = [this](TFtpServer&, C& c, S& f, bool& a) { ValidateGet(c, f, a); };
    s.OnValidateSize = [this](TFtpServer&, C& c, S& f, bool& a) { ValidateSize(c, f, a); };
    s.OnTurnedAway = [this](TFtpServer&, C& c, const S& r) { TurnedAway(c, r); };
    encryption_.Bind();
}

// The notice gets only copies of the address and the reply, not the client object. It reaches the
// status through the callback given in the constructor, not through a call here.
void ConsoleCore::TurnedAway(TFtpCtrlSocket& client, const TFtpString& reply) {
    strangers_.TurnedAway(QString::fromStdString(client.PeerAddr()), QString::fromStdString(reply));
}

// Prepare comes first, so whatever control_ does on a start finds the encryption already prepared.
void ConsoleCore::ServerStart() {
    encryption_.Prepare(); // the certificate in force from this start on
    control_.ServerStarted();
}

void ConsoleCore::ServerStop() {
    control_.ServerStopped();
}

// The verdict is the policy's alone: authenticated is neither preset nor overridden here.
void ConsoleCore::Authenticate(TFtpCtrlSocket& client, const TFtpString& userName, const TFtpString& password,
                               bool& authenticated) {
    policy_.Authenticate(client, userName, password, authenticated);
}

// Lines are filed under the peer address, not the connection, so several connections from one
// address share one key. The flag becomes true once the control connection is in ftpcReady, which
// is how the limiter tells a logged-in client from one that is not.
void ConsoleCore::LogClientLines(TFtpCtrlSocket& client, const QStringList& lines) {
    limit_.add(QString::fromStdString(client.PeerAddr()), client.FtpState == ftpcReady, lines);
}

void ConsoleCore::ClientConnect(TFtpCtrlSocket& client, uint16_t) {
    LogClientLines(client, {LogLines::Connected(LogLines::TimeStamp(), LogLines::ClientPart(client))});
    control_.UpdateClientCount(client, true);
}

void ConsoleCore::ClientDisconnect(TFtpCtrlSocket& client, uint16_t) {
    // A virtual listing or file prepared for a data connection that never opened is freed here.
    virtual_.ReleaseStream(client);
    LogClientLines(client, {LogLines::Disconnected(LogLines::TimeStamp(), LogLines::ClientPart(client))});
    // Mirrors the call with true in ClientConnect; the two must stay paired.
    control_.UpdateClientCount(client, false);
}

void ConsoleCore::ClientCommand(TFtpCtrlSocket& client, TFtpString& keyword, TFtpString& params,
                                TFtpString&) {
    LogClientLines(client,
                   {LogLines::Command(LogLines::TimeStamp(), LogLines::ClientPart(client), keyword, params)});
}

void ConsoleCore::AnswerToClient(TFtpCtrlSocket& client, TFtpString& answer) {
    // LogLines::Answer already yields a list, since one FTP reply can span several lines; the
    // whole reply reaches the limiter in one call.
    LogClientLines(client, LogLines::Answer(LogLines::TimeStamp(), LogLines::ClientPart(client), answer));
    control_.ClientAnswered();
}

void ConsoleCore::ChangeDirectory(TFtpCtrlSocket& client, const TFtpString& directory, bool& allowed) {
    policy_.ChangeDirectory(client, directory, allowed);
}

// Unlike ChangeDirectory, this needs no client: the verdict rests on the right and the path.
void ConsoleCore::MakeDirectory(TFtpCtrlSocket&, const TFtpString& directory, bool& allowed) {
    policy_.Validate(AccessPolicy::Right::CreateDirectories, directory, allowed);
}

// The server's directory text is neither read nor changed here; virtual_ works through the client
// object.
void ConsoleCore::BuildDirectory(TFtpCtrlSocket& client, TFtpString&, bool detailed) {
    virtual_.BuildDirectory(client, detailed);
}

void ConsoleCore::AlterDirectory(TFtpCtrlSocket& client, TFtpString&, bool detailed) {
    virtual_.AlterDirectory(client, detailed);
}

// Zero means no error and writes nothing, so a transfer that goes well leaves no line from here.
void ConsoleCore::LogDataError(TFtpCtrlSocket& client, LogLines::DataEvent event, uint16_t error) {
    if (error != 0)
        log_.add(LogLines::DataError(LogLines::TimeStamp(), LogLines::ClientPart(client), event, error));
}

void ConsoleCore::StorSessionConnected(TFtpCtrlSocket& client, TAsyncSocket&, uint16_t error) {
    LogDataError(client, LogLines::DataEvent::StorSessionConnected, error);
}

void ConsoleCore::StorSessionClosed(TFtpCtrlSocket& client, TAsyncSocket&, uint16_t error) {
    LogDataError(client, LogLines::DataEvent::StorSessionClosed, error);
}

void ConsoleCore::RetrSessionConnected(TFtpCtrlSocket& client, TAsyncSocket&, uint16_t error) {
    // After an error there is no data connection to send on, so virtual_ is not told to start.
    // Anything it prepared stays until RetrSessionClosed or ClientDisconnect releases it.
    if (error != 0) {
        LogDataError(client, LogLines::DataEvent::RetrSessionConnected, error);
        return;
    }
    virtual_.RetrSessionConnected(client);
}

void ConsoleCore::RetrSessionClosed(TFtpCtrlSocket& client, TAsyncSocket&, uint16_t error) {
    LogDataError(client, LogLines::DataEvent::RetrSessionClosed, error);
    // Runs whether or not the transfer failed. ClientDisconnect releases once more, so
    // ReleaseStream has to cope with a client that has nothing left to free.
    virtual_.ReleaseStream(client);
}

void ConsoleCore::RetrDataSent(TFtpCtrlSocket& client, TAsyncSocket&, uint16_t error) {
    LogDataError(client, LogLines::DataEvent::RetrDataSent, error);
}

void ConsoleCore::ValidatePut(TFtpCtrlSocket&, TFtpString& filePath, bool& allowed) {
    policy_.Validate(AccessPolicy::Right::Upload, filePath, allowed);
}

void ConsoleCore::ValidateDele(TFtpCtrlSocket&, TFtpString& filePath, bool& allowed) {
    policy_.Validate(AccessPolicy::Right::DeleteFiles, filePath, allowed);
}

void ConsoleCore::ValidateRmd(TFtpCtrlSocket&, TFtpString& filePath, bool& allowed) {
    policy_.Validate(AccessPolicy::Right::DeleteDirectories, filePath, allowed);
}

// The old name here and the new name in ValidateRnTo pass the same check, so both ends of a rename
// are judged by one rule.
void ConsoleCore::ValidateRnFr(TFtpCtrlSocket&, TFtpString& filePath, bool& allowed) {
    policy_.ValidateRename(filePath, allowed);
}

void ConsoleCore::ValidateRnTo(TFtpCtrlSocket&, TFtpString& filePath, bool& allowed) {
    policy_.ValidateRename(filePath, allowed);
}

// Reading has no switch among the five access rights, hence Right::None; the path itself still
// goes through Validate.
void ConsoleCore::ValidateGet(TFtpCtrlSocket&, TFtpString& filePath, bool& allowed) {
    policy_.Validate(AccessPolicy::Right::None, filePath, allowed);
}

// Same check as ValidateGet, so a size query is judged exactly as a download of that path would
// be.
void ConsoleCore::ValidateSize(TFtpCtrlSocket&, TFtpString& filePath, bool& allowed) {
    policy_.Validate(AccessPolicy::Right::None, filePath, allowed);
}
