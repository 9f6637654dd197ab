// The pictures built into walkthrough: each is a baseline JPEG, 8-bit, three components, of the
// size its page names, and decodes with libjpeg.
#include "ExpectedPages.h"
#include "JpegDecoder.h"
#include "JpegFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

// Each case is one row of expectedPages(): its name picks the resource to read, and its picture
// size is what the file must have.
class EmbeddedPicture : public ::testing::TestWithParam<ExpectedPage> {};

TEST_P(EmbeddedPicture, IsABaselineRgbJpegOfItsPagesSize) {
    const ExpectedPage& page = GetParam();
    QFile file(QStringLiteral(":/tutorial/%1.jpg").arg(QLatin1String(page.name)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.name;
    const QByteArray data = file.readAll();

    // The marker is read straight from the bytes, so this check does not lean on readJpegHeader,
    // whose flags are tested separately below.
    EXPECT_EQ(frameMarker(data), 0xC0) << "not a baseline frame";
    const JpegHeader header = readJpegHeader(data);
    ASSERT_TRUE(header.valid) << header.error.toStdString();
    EXPECT_EQ(QSize(header.width, header.height), page.picture);
    EXPECT_EQ(header.components, 3);
    EXPECT_EQ(header.precision, 8);
    EXPECT_FALSE(header.progressive);
    EXPECT_FALSE(header.arithmetic);

    QString error;
    const QImage image = decodeJpeg(data, &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_EQ(image.size(), page.picture);
}

INSTANTIATE_TEST_SUITE_P(Pages, EmbeddedPicture, ::testing::ValuesIn(expectedPages()),
                         [](const ::testing::TestParamInfo<ExpectedPage>& info) {
                             // The page's name becomes the test's suffix, so names must be unique
                             // and hold only letters, digits and underscores, as GoogleTest
                             // requires.
                             return std::string(info.param.name);
                         });
