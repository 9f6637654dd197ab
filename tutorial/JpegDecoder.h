#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Decodes the tutorial's JPEG pictures with libjpeg called directly.
//
// libjpeg reports a fatal error by calling its error manager's error_exit, which by default
// prints a message and ends the process. Here it returns to the caller instead, so a damaged
// picture only yields an empty image. Corrupt-data warnings (a truncated file, a broken
// entropy stream) count as damage too: libjpeg would otherwise fill the missing part with grey
// and hand back a half picture.

struct JpegHeader {
    bool valid = false;
    int width = 0;
    int height = 0;
    int components = 0; // colour components in the file
    int precision = 0;  // bits per sample
    bool progressive = false;
    bool arithmetic = false; // arithmetic rather than Huffman entropy coding
    QString error;           // libjpeg's message when !valid
};

// Reads only the header: size, component count, precision and coding process.
JpegHeader readJpegHeader(const QByteArray& data);

// The largest decoded picture accepted (Qt's own image readers stop at the same size).
constexpr qint64 kMaxPictureBytes = qint64(256) * 1024 * 1024;

// Decodes the whole picture to an RGB image. On any error or corrupt-data warning the
// result is a null QImage and *error (when given) holds libjpeg's message; a picture of more
// than MaxPictureBytes gives "Picture too large" before any pixel is allocated.
QImage decodeJpeg(const QByteArray& data, QString* error = nullptr);
