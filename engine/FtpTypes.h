// Basic types shared by every part of the FTP engine.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Engine text: bytes (UTF-8 on Linux). Texts are never cut; a command line is bounded by
// the client's receive buffer (RcvSize - 2).
using TFtpString = std::string;

// Login state of one client.
enum TFtpCtrlState {
    ftpcInvalid,
    ftpcWaitingUserCode,
    ftpcWaitingPassword,
    ftpcReady,
    ftpcWaitingAnswer, // part of the type, never entered
};

// Kind of the last command a client ran (kept in TFtpCtrlSocket::LastCommand).
enum TFtpCommandKind {
    ckPort,
    ckStor,
    ckRetr,
    ckCwd,
    ckXPwd,
    ckPwd,
    ckUser,
    ckPass,
    ckList,
    ckRmd,
    ckType,
    ckSyst,
    ckQuit,
    ckDele,
    ckRnFr,
    ckMkd,
    ckRnTo,
    ckNoop,
    ckNlst,
    ckCdup,
    ckSize,
    ckRest,
    ckAppe,
    ckStru,
    ckMdtm,
    ckStou,
    ckFeat,
};

// Error raised by the server component.
class FtpServerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Error raised by a client control connection.
class EFtpCtrlSocketException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Messages the server posts to its own hidden receiver (handled on a later turn of the event loop).
constexpr unsigned WM_FTPSRV_CLOSE_WHEN_SENT = 1025; // close a control connection once its output is sent
constexpr unsigned WM_FTPSRV_RELEASE_CLIENT = 1026;  // remove a client from the list and free it
constexpr unsigned WM_FTPSRV_DATA_FAILED = 1027;     // close a failed data connection
constexpr unsigned WM_FTPSRV_DATA_DONE = 1028;       // close a finished data connection
constexpr unsigned WM_FTPSRV_BEGIN_RETR = 1029;      // start sending a download

// Socket error number of "socket is not connected" (Winsock numbering).
constexpr uint16_t FTP_WSAENOTCONN = 10057;
