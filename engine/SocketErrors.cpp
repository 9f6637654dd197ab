/*
 * Translates errno values into Winsock numbers and turns those numbers into names, texts and
 * exception messages. The Winsock number links the two constant tables: the first yields it from
 * an errno, the second is searched by it. An ESocketException built from a code and a function
 * name gets its message through FormatSocketError, which asks for the text and the name
 * separately.
 */
#include "SocketErrors.h"

#include <cerrno>
#include <netdb.h>

namespace {

// One errno value and the Winsock number it becomes. Several errno values may share a number, as
// EPERM and EACCES both give 10013, so the table cannot be read backwards to one errno.
struct ErrorRow {
    int errnoValue;
    int code;
};

// errno -> Winsock number: the one translation table of the engine.
const ErrorRow kErrnoTable[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

// One Winsock number with its symbolic name and message text. The strings are literals, so the
// pointers stay valid for the whole run. The last four numbers, 11001 to 11004, have no errno row,
// so WinsockErrorFromErrno does not return them.
struct NameRow {
    int code;
    const char* name;
    const char* text;
};

const NameRow kNames[] = {
    {WSAEINTR, "WSAEINTR", "Interrupted system call"},
    {WSAEBADF, "WSAEBADF", "Bad file number"},
    {WSAEACCES, "WSAEACCES", "Permission denied"},
    {WSAEFAULT, "WSAEFAULT", "Bad address"},
    {WSAEINVAL, "WSAEINVAL", "Invalid argument"},
    {WSAEMFILE, "WSAEMFILE", "Too many open files"},
    {WSAEWOULDBLOCK, "WSAEWOULDBLOCK", "Operation would block"},
    {WSAEINPROGRESS, "WSAEINPROGRESS", "Operation now in progress"},
    {WSAEALREADY, "WSAEALREADY", "Operation already in progress"},
    {WSAENOTSOCK, "WSAENOTSOCK", "Socket operation on non-socket"},
    {WSAEDESTADDRREQ, "WSAEDESTADDRREQ", "Destination address required"},
    {WSAEMSGSIZE, "WSAEMSGSIZE", "Message too long"},
    {WSAEPROTOTYPE, "WSAEPROTOTYPE", "Protocol wrong type for socket"},
    {WSAENOPROTOOPT, "WSAENOPROTOOPT", "Protocol not available"},
    {WSAEPROTONOSUPPORT, "WSAEPROTONOSUPPORT", "Protocol not supported"},
    {WSAESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT", "Socket type not supported"},
    {WSAEOPNOTSUPP, "WSAEOPNOTSUPP", "Operation not supported on socket"},
    {WSAEPFNOSUPPORT, "WSAEPFNOSUPPORT", "Protocol family not supported"},
    {WSAEAFNOSUPPORT, "WSAEAFNOSUPPORT", "Address family not supported by protocol family"},
    {WSAEADDRINUSE, "WSAEADDRINUSE", "Address already in use"},
    {WSAEADDRNOTAVAIL, "WSAEADDRNOTAVAIL", "Address not available"},
    {WSAENETDOWN, "WSAENETDOWN", "Network is down"},
    {WSAENETUNREACH, "WSAENETUNREACH", "Network is unreachable"},
    {WSAENETRESET, "WSAENETRESET", "Network dropped connection on reset"},
    {WSAECONNABORTED, "WSAECONNABORTED", "Connection aborted"},
    {WSAECONNRESET, "WSAECONNRESET", "Connection reset by peer"},
    {WSAENOBUFS, "WSAENOBUFS", "No buffer space available"},
    {WSAEISCONN, "WSAEISCONN", "Socket is already connected"},
    {WSAENOTCONN, "WSAENOTCONN", "Socket is not connected"},
    {WSAESHUTDOWN, "WSAESHUTDOWN", "Cannot send after socket shutdown"},
    {WSAETIMEDOUT, "WSAETIMEDOUT", "Connection timed out"},
    {WSAECONNREFUSED, "WSAECONNREFUSED", "Connection refused"},
    {WSAEHOSTDOWN, "WSAEHOSTDOWN", "Host is down"},
    {WSAEHOSTUNREACH, "WSAEHOSTUNREACH", "No route to host"},
    {WSAHOST_NOT_FOUND, "WSAHOST_NOT_FOUND", "Host not found"},
    {WSATRY_AGAIN, "WSATRY_AGAIN", "Non-authoritative host not found"},
    {WSANO_RECOVERY, "WSANO_RECOVERY", "Non-recoverable error"},
    {WSANO_DATA, "WSANO_DATA", "Valid name, no data record of requested type"},
};

// The returned pointer refers to the constant table and must not be freed; it is null for a number
// without a row, 0 included.
const NameRow* FindName(int code) {
    for (const auto& row : kNames)
        if (row.code == code) return &row;
    return nullptr;
}

} // namespace

int WinsockErrorFromErrno(int errnoValue) {
    // The first matching row wins, so where a platform gives two errno names the same value, one
    // row serves both.
    for (const auto& row : kErrnoTable)
        if (row.errnoValue == errnoValue) return row.code;
    // Zero is kept apart so that "no error" does not turn into an error number. ENOENT, for
    // example, has no row and becomes 10022.
    return errnoValue == 0 ? 0 : WSAEINVAL;
}

std::string WinsockErrorName(int code) {
    const NameRow* row = FindName(code);
    return row ? row->name : "";
}

std::string WinsockErrorText(int code) {
    const NameRow* row = FindName(code);
    return row ? row->text : "Unknown error";
}

// For an unlisted code such as 12345 in function Connect the result is "Error 12345 in function
// Connect: Unknown error", without a name in brackets.
static std::string FormatSocketError(int code, const std::string& function) {
    std::string msg =
        "Error " + std::to_string(code) + " in function " + function + ": " + WinsockErrorText(code);
    std::string name = WinsockErrorName(code);
    // An empty name means the number is not in the table, and the brackets are left out with it.
    if (!name.empty()) msg += " (" + name + ")";
    return msg;
}

// The code is kept beside the finished message, so a handler can test the number without parsing
// the text.
ESocketException::ESocketException(int code, const std::string& function)
    : std::runtime_error(FormatSocketError(code, function)), FErrorCode(code) {}

// The message is used exactly as given: the code is neither looked up nor added to it.
ESocketException::ESocketException(const std::string& message, int code)
    : std::runtime_error(message), FErrorCode(code) {}
