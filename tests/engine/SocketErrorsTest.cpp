// The one translation table from the system's error codes to the Winsock numbers.
#include "SocketErrors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(SocketErrors, ErrnoTranslatesToWinsockNumbers) {
    // The mapping is not one to one: EPIPE and ECONNRESET both give 10054, so a broken pipe reads
    // as a reset. Zero stays zero, so success is not turned into an error.
    const std::pair<int, int> cases[] = {
        {ECONNRESET, 10054},
        {ENOTCONN, 10057},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {EACCES, 10013},
        {EPIPE, 10054},
        {ECONNABORTED, 10053},
        {EHOSTUNREACH, 10065},
        {0, 0},
    };
    for (auto [err, code] : cases)
        EXPECT_EQ(WinsockErrorFromErrno(err), code) << "errno " << err;
}

// A number outside the table has an empty name and a general text. The exception builds its
// message from the code, the function name, the text and the name.
TEST(SocketErrors, NamesAndTexts) {
    EXPECT_EQ(WinsockErrorName(10061), "WSAECONNREFUSED");
    EXPECT_EQ(WinsockErrorText(10061), "Connection refused");
    EXPECT_EQ(WinsockErrorName(1), "");
    EXPECT_EQ(WinsockErrorText(1), "Unknown error");
    ESocketException e(10057, "Send");
    EXPECT_STREQ(e.what(), "Error 10057 in function Send: Socket is not connected (WSAENOTCONN)");
    EXPECT_EQ(e.ErrorCode(), 10057);
}

} // namespace
