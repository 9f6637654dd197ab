// The header values the web side reads or writes itself: the byte range of a resumed download,
// the saved file's name, and the fields of a form.
#include "ByteRange.h"
#include "ContentDisposition.h"
#include "FormFields.h"

#include <gtest/gtest.h>

namespace {

// Checks three helpers for web values, each test calling static functions with literal text, so no
// state passes between them. The range test runs a table of headers against a size. The other two
// compare exact results, including hostile or broken input that must be neutralised or dropped
// rather than passed on.
TEST(ByteRange, ReadsTheOneRangeItHonours) {
    using R = ByteRange::Reading;
    const struct {
        const char* header;
        int64_t size;
        R reading;
        // Both offsets are inclusive: of 1000 bytes, "bytes=-100" starts at 1000 - 100 = 900 and
        // ends at 999.
        int64_t first, last;
    } cases[] = {
        {"bytes=0-99", 1000, R::Part, 0, 99},
        {"bytes=500-", 1000, R::Part, 500, 999},
        {"bytes=-100", 1000, R::Part, 900, 999},
        {"bytes=-5000", 1000, R::Part, 0, 999},
        {"bytes=900-5000", 1000, R::Part, 900, 999},
        {" bytes=1-1 ", 1000, R::Part, 1, 1},
        {"bytes=1000-", 1000, R::Unsatisfiable, 0, 0},
        {"bytes=-0", 1000, R::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, R::Unsatisfiable, 0, 0},
        {"bytes=5-2", 1000, R::Whole, 0, 0},
        {"bytes=0-1,5-6", 1000, R::Whole, 0, 0},
        {"items=0-1", 1000, R::Whole, 0, 0},
        {"bytes=abc", 1000, R::Whole, 0, 0},
        {"bytes=-", 1000, R::Whole, 0, 0},
        {"bytes=99999999999999999999-", 1000, R::Whole, 0, 0},
        {"bytes=4294967296-", int64_t(5) << 30, R::Part, int64_t(1) << 32, (int64_t(5) << 30) - 1},
    };
    for (const auto& c : cases) {
        ByteRange range;
        EXPECT_EQ(ByteRange::Read(c.header, c.size, range), c.reading) << c.header;
        // Only a Part reading has its offsets compared; the zeros in the other rows just fill the
        // columns.
        if (c.reading == R::Part) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.last, c.last) << c.header;
        }
    }
}

TEST(ContentDisposition, SavesUnderTheUtf8NameWithAPlainFallback) {
    EXPECT_EQ(ContentDisposition::Attachment("a.txt"),
              "attachment; filename=\"a.txt\"; filename*=UTF-8''a.txt");
    // The two bytes of the ö become one underscore in the plain name, but two escapes, %C3%B6, in
    // the UTF-8 one.
    EXPECT_EQ(ContentDisposition::Attachment("K\xC3\xB6ln \"x\".txt"),
              "attachment; filename=\"K_ln _x_.txt\"; filename*=UTF-8''K%C3%B6ln%20%22x%22.txt");
    // Nothing of the name can end the header or start another.
    const std::string header = ContentDisposition::Attachment("a\r\nSet-Cookie: x;\\");
    EXPECT_EQ(header.find_first_of("\r\n"), std::string::npos);
}

TEST(FormFields, ReadsFieldsAndParameters) {
    // Splitting at & comes before decoding, so the %26 stays inside the password as a literal &.
    const auto fields = FormFields::Read("password=a+b%26c&nickname=&t=1&t=2&broken=%zz&=x");
    EXPECT_EQ(fields.at("password"), "a b&c");
    EXPECT_EQ(fields.at("nickname"), "");
    EXPECT_EQ(fields.at("t"), "1"); // the first of a repeated field
    EXPECT_EQ(fields.count("broken"), 0u);
    EXPECT_EQ(FormFields::Parameter("a=1; brindle=xyz; c=3", "brindle", ';'), "xyz");
    // The name must match whole, not as the tail of a longer one.
    EXPECT_EQ(FormFields::Parameter("xbrindle=1", "brindle", ';'), "");
}

} // namespace
