/*
 * Draws a picture with QPainter, turns pictures into JPEG bytes held in memory through libjpeg,
 * and walks such bytes segment by segment to find which kind of frame they hold. The functions
 * share no state, so one's result can simply be handed to the next.
 */
#include "JpegFixtures.h"

#include <QPainter>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

QImage testPattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(20, 90, 200));
    p.fillRect(QRect(0, 0, width / 2, height / 2), QColor(230, 30, 30));
    p.fillRect(QRect(width / 2, height / 2, width / 2, height / 2), QColor(40, 200, 60));
    p.setPen(Qt::white);
    p.drawLine(0, 0, width - 1, height - 1);
    return image;
}

QByteArray compressJpeg(const QImage& source, bool progressive, int components) {
    const QImage image =
        source.convertToFormat(components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err); // a fixture that cannot be made ends the test run
    // Starting from null and zero makes jpeg_mem_dest allocate the output itself and enlarge it as
    // needed. The caller then owns it, hence the free after the copy into the QByteArray.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width());
    cinfo.image_height = static_cast<JDIMENSION>(image.height());
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; quality and progression follow,
    // or the defaults would overwrite them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        auto row = const_cast<JSAMPROW>(image.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}

int frameMarker(const QByteArray& jpeg) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(jpeg.at(i)); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return -1;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size()) {
        if (byte(at) != 0xFF) return -1;
        const int marker = byte(at + 1);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const bool isFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) return marker;
        if (marker == 0xDA) // start of scan before any frame
            return -1;
        // The big-endian length counts its own two bytes but not the marker's two: a segment at 2
        // with length 16 leads to 2 + 2 + 16 = 20.
        at += 2 + (byte(at + 2) << 8 | byte(at + 3));
    }
    return -1;
}
