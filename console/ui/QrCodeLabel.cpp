#include "ui/QrCodeLabel.h"

#include <QPixmap>

#include <qrencode.h>

namespace {

constexpr int kQuietModules = 4;
constexpr int kPixelsPerModule = 4;

} // namespace

QrCodeLabel::QrCodeLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("QrCodeLabel"));
    setAlignment(Qt::AlignCenter);
}

void QrCodeLabel::setLink(const QString& text) {
    link_ = text;
    const QImage image = Render(text, kPixelsPerModule);
    if (image.isNull()) {
        clear();
        setToolTip(QString());
        return;
    }
    setPixmap(QPixmap::fromImage(image));
    setToolTip(QStringLiteral("Your friend can point a phone's camera at this code to open ") + text);
    setAccessibleName(QStringLiteral("QR code of the link"));
}

QImage QrCodeLabel::Render(const QString& text, int pixelsPerModule) {
    if (text.isEmpty() || pixelsPerModule < 1) return {};
    const QByteArray bytes = text.toUtf8();
    QRcode* code = QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M);
    if (!code) return {};
    const int modules = code->width + 2 * kQuietModules;
    QImage image(modules * pixelsPerModule, modules * pixelsPerModule, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    image.fill(0);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < pixelsPerModule; ++dy)
                    for (int dx = 0; dx < pixelsPerModule; ++dx)
                        image.setPixel((x + kQuietModules) * pixelsPerModule + dx,
                                       (y + kQuietModules) * pixelsPerModule + dy, 1);
    QRcode_free(code);
    return image;
}
