/*
 * Turns a QImage into a JPEG file in two stages. writeBaselineJpeg converts the picture to packed
 * RGB and has compress build the complete JPEG in memory, and then writes those bytes out. A fatal
 * libjpeg error ends up in errorExit, which jumps back into compress so the failure returns as
 * false plus a message. Because the file is opened only after compression succeeds, a failed
 * compression leaves an existing file untouched.
 */
#include "JpegWriter.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

struct ErrorManager {
    // Must stay the first member: errorExit casts libjpeg's pointer to pub back to the whole
    // ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jumpBack;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jumpBack, 1);
}

// Compresses rows of packed RGB into memory. Only plain data on this frame, so libjpeg's
// error jump never skips a destructor.
bool compress(const unsigned char* rgb, int width, int height, int stride, int quality, unsigned char** out,
              unsigned long* outSize, char* message) {
    jpeg_compress_struct cinfo{};
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    // setjmp gives 0 on the first pass and 1 when errorExit jumps here. The text is copied out
    // because err ends with this frame.
    if (setjmp(err.jumpBack)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo); // sequential Huffman coding: a baseline file
    // TRUE caps quantisation values at 255, the most a baseline file can hold.
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are padded to four bytes: at width 5, 15 bytes of pixels occupy a stride of 16.
        auto row = const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(stride) * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the last data and stores the final buffer pointer and size in out and outSize.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

bool writeBaselineJpeg(const QImage& image, const QString& path, int quality, QString* error) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = compress(rgb.constBits(), rgb.width(), rgb.height(), static_cast<int>(rgb.bytesPerLine()),
                             quality, &buffer, &size, message);
    // QByteArray copies the data, so it stays valid after the free below.
    const QByteArray bytes =
        ok ? QByteArray(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size)) : QByteArray();
    std::free(buffer);
    if (!ok) {
        *error = QString::fromLocal8Bit(message);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
