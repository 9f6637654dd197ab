// The JPEG decoding: good pictures come back whole; damaged ones give an empty image and a
// message instead of ending the program.
#include "JpegDecoder.h"
#include "JpegFixtures.h"

#include <gtest/gtest.h>

#include <functional>

TEST(JpegDecoder, DecodesABaselinePictureToItsSizeAndColours) {
    const QImage pattern = testPattern(64, 48);
    // Preset so that the check below proves that a successful decode clears an old message.
    QString error = QStringLiteral("stale");
    const QImage decoded = decodeJpeg(compressJpeg(pattern), &error);
    ASSERT_FALSE(decoded.isNull()) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(decoded.size(), QSize(64, 48));
    // Lossy, but each quarter keeps its colour.
    const QColor topLeft = decoded.pixelColor(8, 10);
    // The sample lies well inside its quarter (x below 32, y below 24), away from the colour edges
    // that compression blurs; the tolerance of 12 allows red from 218 to 242.
    EXPECT_NEAR(topLeft.red(), 230, 12);
    EXPECT_NEAR(topLeft.green(), 30, 12);
    EXPECT_NEAR(topLeft.blue(), 30, 12);
    const QColor bottomRight = decoded.pixelColor(56, 30);
    EXPECT_NEAR(bottomRight.green(), 200, 12);
}

TEST(JpegDecoder, HeaderTellsSizeComponentsPrecisionAndCodingProcess) {
    const QImage pattern = testPattern(40, 30);
    const JpegHeader baseline = readJpegHeader(compressJpeg(pattern));
    ASSERT_TRUE(baseline.valid) << baseline.error.toStdString();
    EXPECT_EQ(baseline.width, 40);
    EXPECT_EQ(baseline.height, 30);
    EXPECT_EQ(baseline.components, 3);
    EXPECT_EQ(baseline.precision, 8);
    EXPECT_FALSE(baseline.progressive);
    EXPECT_FALSE(baseline.arithmetic);

    const QByteArray progressiveFile = compressJpeg(pattern, true);
    const JpegHeader progressive = readJpegHeader(progressiveFile);
    ASSERT_TRUE(progressive.valid);
    EXPECT_TRUE(progressive.progressive);
    // The marker in the file is checked as well as the parsed flag: 0xC2 opens a progressive frame
    // and 0xC0 a baseline one. This shows that the fixture really wrote two different coding
    // processes.
    EXPECT_EQ(frameMarker(progressiveFile), 0xC2);
    EXPECT_EQ(frameMarker(compressJpeg(pattern)), 0xC0);

    EXPECT_EQ(readJpegHeader(compressJpeg(pattern, false, 1)).components, 1);
}

TEST(JpegDecoder, GreyPicturesComeBackAsRgb) {
    // The last argument is the number of components; the header test above confirms that 1 yields
    // a single-component file.
    const QImage decoded = decodeJpeg(compressJpeg(testPattern(16, 16), false, 1));
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.size(), QSize(16, 16));
}

// One way to spoil a good file. `name` becomes part of the test's name, so it must be unique and
// made of letters and digits; `apply` gets the good file and may ignore it.
struct Damage {
    const char* name;
    std::function<QByteArray(const QByteArray&)> apply;
};

class DamagedJpeg : public ::testing::TestWithParam<Damage> {};

// Runs once for each Damage below. The good file is made anew each time and also serves, at the
// end, to show that the failures left nothing behind in the decoder.
TEST_P(DamagedJpeg, GivesAnEmptyImageAndAMessage) {
    const QByteArray good = compressJpeg(testPattern(96, 64));
    const QByteArray damaged = GetParam().apply(good);
    QString error;
    const QImage decoded = decodeJpeg(damaged, &error);
    EXPECT_TRUE(decoded.isNull());
    EXPECT_FALSE(error.isEmpty());
    // Once more without asking for the message.
    EXPECT_TRUE(decodeJpeg(damaged).isNull());
    // The decoder stays usable after a failure.
    EXPECT_FALSE(decodeJpeg(good).isNull());
}

// The cases go from no JPEG at all, through files cut at various points, to files of full length
// with wrong content. The PNG bytes need the explicit length 16, because the text contains NULs at
// which a plain C string would end.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedJpeg,
    ::testing::Values(
        Damage{"Empty", [](const QByteArray&) { return QByteArray(); }},
        Damage{"Garbage", [](const QByteArray&) { return QByteArray(5000, 'x'); }},
        Damage{"PngSignature",
               [](const QByteArray&) { return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16); }},
        Damage{"OnlyTheStartMarker", [](const QByteArray& good) { return good.left(2); }},
        Damage{"CutInsideTheHeader", [](const QByteArray& good) { return good.left(100); }},
        Damage{"CutHalfwayThroughTheScan", [](const QByteArray& good) { return good.left(good.size() / 2); }},
        Damage{"CutBeforeTheEndMarker", [](const QByteArray& good) { return good.left(good.size() - 2); }},
        Damage{"FrameSaysZeroWidth",
               [](const QByteArray& good) {
                   QByteArray bad = good;
                   // Offsets count from the marker: 0-1 marker, 2-3 segment length, 4 precision,
                   // 5-6 height, 7-8 width, high byte first.
                   const qsizetype sof = bad.indexOf(QByteArray("\xFF\xC0", 2));
                   bad[sof + 7] = 0; // width, high byte
                   bad[sof + 8] = 0; // width, low byte
                   return bad;
               }},
        Damage{"SecondHalfOverwrittenWithZeros",
               [](const QByteArray& good) {
                   QByteArray bad = good;
                   // Position and length add up to the old size even when it is odd: of 1001
                   // bytes, 500 stay and 501 become zero. The file keeps its length but loses its
                   // end marker.
                   bad.replace(bad.size() / 2, bad.size() - bad.size() / 2,
                               QByteArray(bad.size() - bad.size() / 2, '\0'));
                   return bad;
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(JpegDecoder, RefusesAHugeFrameBeforeAllocatingThePicture) {
    // A few hundred bytes whose frame header claims 65500 x 65500 pixels: 12 GiB as RGB, and a
    // progressive picture's coefficients need twice that inside libjpeg.
    for (bool progressive : {false, true}) {
        QByteArray huge = compressJpeg(testPattern(96, 64), progressive);
        // The frame marker depends on the coding process, so the search has to follow the flag;
        // the check after it stops the test before a missing marker (-1) is used as an index.
        const qsizetype sof = huge.indexOf(QByteArray(progressive ? "\xFF\xC2" : "\xFF\xC0", 2));
        ASSERT_GT(sof, 0);
        // The two high bytes are at 5 and 7, the low bytes right after them. 65500 is also
        // libjpeg's own limit for a side, so the library's dimension check alone would let this
        // header pass.
        for (int at : {5, 7}) { // height, then width: 65500 = 0xFFDC
            huge[sof + at] = static_cast<char>(0xFF);
            huge[sof + at + 1] = static_cast<char>(0xDC);
        }
        // Confirms that the patch hit the size fields, so that the refusal below is about the size
        // and not about a broken header.
        EXPECT_EQ(readJpegHeader(huge).width, 65500);
        QString error;
        EXPECT_TRUE(decodeJpeg(huge, &error).isNull());
        // The exact text matters: the scan data is far too short for such a frame, so an empty
        // image alone could also come from a later failure.
        EXPECT_EQ(error.toStdString(), "Picture too large") << progressive;
    }
}

// Passes as long as decodeJpeg returns for each of the 16 variants; whether a given one is refused
// or decoded is left open, as flipped scan bytes can still form valid codes.
TEST(JpegDecoder, ScrambledScanDataNeverEndsTheProgram) {
    const QByteArray good = compressJpeg(testPattern(96, 64));
    const qsizetype scan = good.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(scan, 0);
    for (int seed = 0; seed < 16; ++seed) {
        QByteArray bad = good;
        // The bytes follow from the seed alone, so a failing variant comes back identical on the
        // next run. The + 1 keeps seed 0 from starting at state 0, and the unsigned arithmetic
        // wraps at 32 bits by design.
        quint32 state = 2654435761u * static_cast<quint32>(seed + 1);
        // With three components the scan header takes 14 bytes including its marker, so offset 20
        // is already in the coded data. Every seventh byte is replaced, and the last two, the end
        // marker, stay intact.
        for (qsizetype i = scan + 20; i < bad.size() - 2; i += 7) {
            state = state * 1664525u + 1013904223u;
            bad[i] = static_cast<char>(state >> 24);
        }
        const QImage decoded = decodeJpeg(bad);
        // Either libjpeg noticed the damage, or it decoded something of the right size.
        if (!decoded.isNull()) {
            EXPECT_EQ(decoded.size(), QSize(96, 64));
        }
    }
}
