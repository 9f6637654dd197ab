#pragma once

#include <QImage>
#include <QString>

// Writes a picture as a baseline JPEG (sequential Huffman coding, 8-bit, three components)
// with libjpeg's compressor. Returns false and sets *error when the file cannot be written.
bool writeBaselineJpeg(const QImage& image, const QString& path, int quality, QString* error);
