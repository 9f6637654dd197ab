// Login and the commands that manage the dialogue itself: USER PASS QUIT NOOP SYST TYPE MODE
// STRU FEAT OVER OPTS.
#include "FtpServer.h"
#include "PathRules.h"

#include <cctype>

using FtpPath::Trimmed;

void TFtpServer::CommandUSER(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckUser;
    if (RefusedPlainLogin(Client, Answer)) return; // before the client sends its password in clear
    Client.UserName = Trimmed(Params);
    CountLogin(&Client, false);
    Client.FtpState = ftpcWaitingPassword;
    Answer = "331 Password required for " + Client.UserName + ".";
}

void TFtpServer::CommandPASS(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    if (RefusedPlainLogin(Client, Answer)) return;
    if (Client.FtpState != ftpcWaitingPassword) {
        Answer = "503 Login with USER first.";
        return;
    }
    Client.LastCommand = ckPass;
    Client.PassWord = Trimmed(Params);
    // The limits come first: a password that is not compared tells nothing.
    if (TFtpString refusal = RefusedBeforeCompare(Client); !refusal.empty()) {
        Client.FtpState = ftpcWaitingUserCode;
        Answer = refusal;
        PostClientMessage(WM_FTPSRV_CLOSE_WHEN_SENT, Client);
        return;
    }
    bool authenticated = true;
    TriggerAuthenticate(Client, Client.UserName, Client.PassWord, authenticated);
    if (authenticated) {
        if (TFtpString refusal = RefusedAfterLogin(Client); !refusal.empty()) {
            LoggedInOrFailed(Client, true);
            Client.FtpState = ftpcWaitingUserCode;
            Answer = refusal;
            PostClientMessage(WM_FTPSRV_CLOSE_WHEN_SENT, Client);
            return;
        }
        Client.SetDirectory(Client.HomeDir); // a refusal reaches the dispatcher: "501 " + message
        LoggedInOrFailed(Client, true);
        Client.FtpState = ftpcReady;
        CountLogin(&Client, true);
        Answer = "230 User " + Client.UserName + " logged in.";
    } else {
        LoggedInOrFailed(Client, false);
        Client.FtpState = ftpcWaitingUserCode;
        Answer = "530 Login incorrect.";
        ++Client.Guard.failedLogins;
        Client.Guard.loginDelayRunning = Limits.loginFailureDelayMs > 0;
    }
}

void TFtpServer::CommandQUIT(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    Client.LastCommand = ckQuit;
    Answer = "221 Goodbye.";
    PostClientMessage(WM_FTPSRV_CLOSE_WHEN_SENT, Client);
}

void TFtpServer::CommandNOOP(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckNoop;
    Answer = "200 Ok. Parameter was '" + Params + "'.";
}

void TFtpServer::CommandSYST(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    Client.LastCommand = ckSyst;
    Answer = "215 UNIX Type: L8";
}

void TFtpServer::CommandTYPE(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckType;
    TFtpString t = Trimmed(Params);
    for (char& c : t)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (t == "A" || t == "A N" || t == "I")
        Answer = "200 Type set to " + Params + ".";
    else
        Answer = "500 'TYPE " + Params + "': command not understood.";
}

void TFtpServer::CommandMODE(TFtpCtrlSocket&, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    if (Params.empty())
        Answer = "501 Missing argument for MODE";
    else if (Params == "S" || Params == "s")
        Answer = "200 MODE Ok";
    else
        Answer = "502 MODE other than S not supported";
}

void TFtpServer::CommandSTRU(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckStru;
    Answer = "200 Ok. STRU parameter '" + Params + "' ignored.";
}

void TFtpServer::CommandFEAT(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    Client.LastCommand = ckFeat;
    // REST STREAM: transfers resume at a REST offset. TVFS: names are slash-separated paths from
    // one root. UTF8: names travel as UTF-8 bytes, unchanged. EPRT, EPSV: data connections
    // over IPv6 as well as IPv4.
    Answer =
        "211-Extensions supported:\r\n  SIZE\r\n  MDTM\r\n  REST STREAM\r\n  TVFS\r\n  UTF8\r\n  EPRT\r\n  "
        "EPSV\r\n" +
        TlsFeatureLines(Client) + "211 END";
}

void TFtpServer::CommandOPTS(TFtpCtrlSocket&, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    // Names are always UTF-8: a client asking for it gets what it already has. Its table row needs
    // no login, since some clients ask before they log in.
    TFtpString option = Trimmed(Params);
    for (char& c : option)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (option == "UTF8 ON" || option == "UTF8")
        Answer = "200 UTF8 mode is always on.";
    else if (option.rfind("UTF8 ", 0) == 0)
        Answer = "504 UTF8 mode cannot be turned off.";
    else
        Answer = "501 Option not understood: '" + Params + "'.";
}

void TFtpServer::CommandOVER(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    Client.Shutdown(0);
    char scratch[1024];
    while (Client.Receive(scratch, sizeof scratch) > 0) {
    }
    Answer = "500 Command too long";
    PostClientMessage(WM_FTPSRV_CLOSE_WHEN_SENT, Client);
}
