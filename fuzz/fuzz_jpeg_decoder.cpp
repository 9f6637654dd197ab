// The tutorial's JPEG decoding: any bytes through the header reader and the decoder.
// Checked: nothing crashes or leaks; a decoded picture is RGB with the size the header reported;
// a failure gives a null picture and a message.
#include "JpegDecoder.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

[[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "jpeg decoder: %s\n", what);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const JpegHeader header = readJpegHeader(bytes);
    if (!header.valid && header.error.isEmpty()) Fail("invalid header without a message");
    QString error;
    const QImage image = decodeJpeg(bytes, &error);
    if (image.isNull()) {
        if (error.isEmpty()) Fail("failure without a message");
        return 0;
    }
    if (!header.valid) Fail("decoded a picture whose header was refused");
    if (image.format() != QImage::Format_RGB888) Fail("not RGB");
    if (image.width() != header.width || image.height() != header.height)
        Fail("size differs from the header");
    if (!error.isEmpty()) Fail("message for a good picture");
    return 0;
}
