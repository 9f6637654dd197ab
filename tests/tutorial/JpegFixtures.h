#pragma once

#include <QByteArray>
#include <QImage>

// Test pictures made with libjpeg's compressor, and a look at a file's frame marker.

// A small colourful picture to compress.
QImage testPattern(int width, int height);

// Compresses to JPEG in memory; progressive when asked, grey when components is 1.
QByteArray compressJpeg(const QImage& image, bool progressive = false, int components = 3);

// The frame marker's second byte of a JPEG stream (0xC0 baseline, 0xC1 extended sequential,
// 0xC2 progressive, ...), or -1 when none is found before the scan.
int frameMarker(const QByteArray& jpeg);
