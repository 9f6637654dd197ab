// A multipart body read in pieces of every size gives the same parts: a boundary split across two
// pieces, or a part whose bytes look like the start of one, changes nothing.
#include "MultipartReader.h"

#include <gtest/gtest.h>

namespace {

// Feeds multipart bodies to a reader in pieces of a chosen size and compares what its callbacks
// deliver. ReadInPieces wires the callbacks to a Seen, where parts[i] describes the part whose
// bytes gather in data[i]. The tests then look at that record, or only at the success flag for
// bodies that must fail. The content type test needs no reader and calls the boundary lookup
// directly.
struct Seen {
    std::vector<MultipartReader::Part> parts;
    std::vector<std::string> data;
};

bool ReadInPieces(const std::string& body, size_t piece, Seen& seen, std::string boundary = "XyZ") {
    MultipartReader reader(boundary, 256);
    reader.onPartBegin = [&](const MultipartReader::Part& p) {
        // Both lists grow together here, so the data callback can append to the last entry; a part
        // must begin before its data arrives.
        seen.parts.push_back(p);
        seen.data.emplace_back();
        return true;
    };
    reader.onPartData = [&](const char* d, size_t n) {
        seen.data.back().append(d, n);
        return true;
    };
    reader.onPartEnd = [] { return true; };
    // The last piece may be shorter, hence the min below; piece must not be 0, or the loop would
    // never advance.
    for (size_t at = 0; at < body.size(); at += piece)
        if (!reader.Feed(body.data() + at, std::min(piece, body.size() - at))) return false;
    // Accepting every byte isn't enough: a body that just breaks off has to count as a failure
    // too.
    return reader.Finished();
}

// Near misses of the "\r\n--XyZ" delimiter, and a cut-off start of one at the very end. The zero
// byte is added as a char because a literal would be read only up to it.
const std::string Content = std::string("line\r\n--XyY almost\r\n--Xy") + '\0' + "end\r\n-";

std::string Body() {
    return "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nabc\r\n"
           "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"d/\\\"q\\\".bin\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           Content + "\r\n--XyZ--\r\nepilogue";
}

TEST(MultipartReader, GivesTheSamePartsWhateverThePieces) {
    // Size 1 splits the boundary at every position, while 100000 hands over the whole body at
    // once.
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), size_t(100000)}) {
        Seen seen;
        ASSERT_TRUE(ReadInPieces(Body(), piece, seen)) << piece;
        ASSERT_EQ(seen.parts.size(), 2u) << piece;
        EXPECT_FALSE(seen.parts[0].isFile);
        EXPECT_EQ(seen.parts[0].name, "t");
        EXPECT_EQ(seen.data[0], "abc");
        EXPECT_TRUE(seen.parts[1].isFile);
        EXPECT_EQ(seen.parts[1].fileName, "d/\"q\".bin");
        EXPECT_EQ(seen.data[1], Content) << piece;
    }
}

TEST(MultipartReader, StopsAtBrokenBodies) {
    const std::string broken[] = {
        // headers longer than the bound
        "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(400, 'a') + "\"\r\n\r\nx\r\n--XyZ--",
        // a part without its disposition
        "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--",
        // text after a boundary
        "--XyZ junk\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--XyZ--",
    };
    for (const std::string& body : broken) {
        Seen seen;
        EXPECT_FALSE(ReadInPieces(body, 5, seen)) << body.substr(0, 40);
    }
    Seen unfinished;
    // The closing boundary never comes, so the part stays open.
    EXPECT_FALSE(ReadInPieces("--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx", 5, unfinished));
}

TEST(MultipartReader, FindsTheBoundaryInTheContentType) {
    EXPECT_EQ(MultipartReader::BoundaryOf("multipart/form-data; boundary=----abc"), "----abc");
    EXPECT_EQ(MultipartReader::BoundaryOf("Multipart/Form-Data; charset=x; boundary=\"q r\""), "q r");
    EXPECT_EQ(MultipartReader::BoundaryOf("application/x-www-form-urlencoded"), "");
    EXPECT_EQ(MultipartReader::BoundaryOf("multipart/form-data"), "");
    // One character more than the 70 that RFC 2046 allows for a boundary.
    EXPECT_EQ(MultipartReader::BoundaryOf("multipart/form-data; boundary=" + std::string(71, 'b')), "");
}

} // namespace
