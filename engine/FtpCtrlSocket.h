// TFtpCtrlSocket: one client's control connection and everything the server remembers about
// that client's session (login, directories, the pending transfer and its data socket).
#pragma once

#include "AsyncSocket.h"
#include "FtpTypes.h"
#include "ServerLimits.h"
#include "TransferState.h"

#include <QDateTime>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

class TFtpCtrlSocket : public TAsyncSocket {
public:
    // Receives every command line: CmdBuf points to the line (zero byte at CmdLen), valid only
    // during the call.
    using TCommandEvent = std::function<void(TFtpCtrlSocket& Sender, char* CmdBuf, int CmdLen)>;

    TFtpCtrlSocket();
    ~TFtpCtrlSocket() override;

    // --- The control connection: line assembly and replies ---
    std::vector<char> LineBuffer; // receive buffer of RcvSize bytes
    int LineBufferCount = 0;      // bytes held in LineBuffer
    int RcvSize() const { return FRcvSize; }
    void SetRcvSize(int newSize); // raises EFtpCtrlSocketException while bytes are held
    TCommandEvent OnCommand;
    TFtpString Banner = "220-FTP Server ready";
    bool CloseWhenSent = false;
    int64_t MaxHeldReplyBytes = 0; // unread replies above which commands wait (0: no bound)
    ClientGuard Guard;             // what the server's limits watch of this client

    // --- The session: who the client is, since when, and where it stands ---
    int ID = 0;                // client number given by the server
    intptr_t UserData = 0;     // free for the owner
    bool Busy = false;         // free for the owner
    QDateTime SessionStart;    // when the greeting was sent
    QDateTime LastCommandTime; // when the last line was cut; null before the first line
    int CommandCount = 0;      // lines cut since the greeting
    TFtpString UserName;
    TFtpString PassWord;
    TFtpCtrlState FtpState = ftpcInvalid;
    TFtpString HomeDir = "C:\\TEMP\\";
    TFtpString Directory = "C:\\TEMP\\";

    // --- The command in progress: its kind and the names it works on ---
    TFtpCommandKind LastCommand = ckPort;
    TFtpString FileName;
    TFtpString FilePath;
    TFtpString ArgumentPath; // the argument as a full path, allowed by the path check of its table row
    int64_t RestartPos = 0;
    TFtpString FromFileName; // RNFR's name, waiting for RNTO
    TFtpString ToFileName;

    // --- The data connection: how it is made (active or passive) ---
    std::unique_ptr<TAsyncSocket> DataSocket; // the data-connection socket, owned
    TFtpString DataAddr;                      // PORT/EPRT: where to connect
    TFtpString DataPort;
    bool PassiveMode = false;
    bool PassiveStart = false;
    bool PassiveConnected = false;
    bool ExtendedPassiveOnly = false; // EPSV ALL was sent: only EPSV opens data connections
    bool DataSessionActive = false;

    // --- The transfer over it: the file, the bytes, the outcome ---
    QIODevice* DataStream = nullptr; // the engine frees it only when HasOpenedFile is set
    bool HasOpenedFile = false;
    int64_t ByteCount = 0;
    bool EndOfData = false;
    bool TransferAborted = false;
    TFtpString TransferError;
    TransferState Transfer; // the data path's own state of the running transfer

    // --- TLS (SecurityCommands.cpp): AUTH, PBSZ, PROT ---
    bool ProtectionBufferSet = false; // PBSZ came after AUTH
    bool DataProtected = false;       // PROT P: data connections are TLS too
    std::string TlsScope;             // the data connections may resume this connection's sessions
    // Set by AUTH: runs once its reply has gone into the socket; lines received after AUTH are
    // dropped, since they came before the handshake and are not protected.
    std::function<void()> StartTlsAfterReply;

    // --- Operations ---
    void SetHSocket(int handle) override; // adopts the handle and stores the peer address
    std::string PeerAddr() override;      // the stored copy (available after the close)
    virtual void FireCommand(char* CmdBuf, int CmdLen);
    virtual void BeginSession();                // sends Banner as the greeting
    void SendReplyLine(const TFtpString& Text); // Text + CR LF
    // Applies a directory argument to Directory (see PathRules.h); raises std::runtime_error
    // with one of four messages when it refuses, leaving Directory unchanged.
    void SetDirectory(const TFtpString& NewDir);
    // True when the full path lies inside HomeDir (dot components resolved textually; exact
    // comparison of names on case-sensitive file systems) and also leads there on disk, where
    // symbolic links are followed (see ResolvedPath.h).
    bool IsInsideHomeDir(const TFtpString& Path) const;
    // Commands are held (not read, not run) while too many replies wait or a reply is delayed.
    bool CommandsHeld() const { return Guard.readingPaused || Guard.loginDelayRunning; }
    // Runs the complete lines already received and reads again, unless commands are still held.
    void ResumeCommands();

protected:
    bool TriggerDataAvailable(uint16_t errCode) override; // line assembly
    void TriggerSessionConnected(uint16_t errCode) override;
    void TriggerDataSent(uint16_t errCode) override; // resumes commands once replies have gone

private:
    void CutLines(); // runs every complete line of LineBuffer, until commands are held
    int FRcvSize = 0;
    std::string FPeerAddr;
};
