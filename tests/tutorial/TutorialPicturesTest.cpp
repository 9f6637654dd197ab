// The pictures built into walkthrough: each is a baseline JPEG, 8-bit, three components, of the
// size its page names, and decodes with libjpeg.
#include "ExpectedPages.h"
#include "JpegDecoder.h"
#include "JpegFixtures.h"

#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>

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

// The first page shows the About box as Brindle shows it now, with the program's icon (the
// icon drawn in resources/icons, at the 32-pixel size the About box stretches to 35 pixels).
TEST(AboutBoxPicture, ShowsTheProgramsIcon) {
    QFile file(QStringLiteral(":/tutorial/TabSheet1.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString error;
    const QImage picture = decodeJpeg(file.readAll(), &error).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull()) << error.toStdString();
    const QImage icon = QImage(QStringLiteral(BRINDLE_SOURCE_DIR "/resources/icons/brindle-32.png"))
                            .scaled(35, 35, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(icon.isNull());

    // The best place of the icon in the picture, compared on its opaque pixels only.
    double best = 1e9;
    for (int top = 0; top + icon.height() <= picture.height(); ++top)
        for (int left = 0; left + icon.width() <= picture.width(); ++left) {
            double difference = 0;
            int counted = 0;
            for (int y = 0; y < icon.height() && difference < best * 1000; y += 2)
                for (int x = 0; x < icon.width(); x += 2) {
                    const QRgb want = icon.pixel(x, y);
                    if (qAlpha(want) < 250) continue;
                    const QRgb got = picture.pixel(left + x, top + y);
                    difference += std::abs(qRed(want) - qRed(got)) + std::abs(qGreen(want) - qGreen(got)) +
                                  std::abs(qBlue(want) - qBlue(got));
                    ++counted;
                }
            if (counted > 0) best = std::min(best, difference / (3.0 * counted));
        }
    // JPEG keeps the icon's colours within a few steps; another icon differs by tens.
    EXPECT_LT(best, 12.0) << "the picture does not show the program's icon (mean difference " << best << ")";
}
