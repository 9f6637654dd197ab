// Socket error numbers in the Winsock numbering, so replies and log lines read the same on
// every platform. The one translation table from the operating system's codes lives in
// SocketErrors.cpp.
#pragma once

#include <stdexcept>
#include <string>

// Winsock numbers used by the engine and its tests.
enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// The Winsock number for an errno value (0 for 0; an errno without a Winsock match gives WSAEINVAL).
int WinsockErrorFromErrno(int errnoValue);

// "WSAEADDRINUSE" for 10048; empty for an unknown number.
std::string WinsockErrorName(int code);

// "Address already in use" for 10048; "Unknown error" for an unknown number.
std::string WinsockErrorText(int code);

// Error raised by TAsyncSocket operations. Message: "Error 10048 in function Bind: Address
// already in use (WSAEADDRINUSE)".
class ESocketException : public std::runtime_error {
public:
    ESocketException(int code, const std::string& function);
    ESocketException(const std::string& message, int code = 0); // a plain message
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};
