// A QR code of a link, for a phone's camera: made with libqrencode (error correction M, the
// link's bytes as they are), drawn black on white with the quiet zone of four modules, each module
// a whole number of pixels so that the code stays sharp.
#pragma once

#include <QImage>
#include <QLabel>
#include <QString>

class QrCodeLabel : public QLabel {
public:
    explicit QrCodeLabel(QWidget* parent = nullptr);

    // Shows the code of the text (none for an empty text or one too long for a QR code).
    void setLink(const QString& link);
    const QString& link() const { return link_; }

    // The code as an image, `pixelsPerModule` pixels a module; a null image when it cannot be made.
    static QImage Render(const QString& text, int pixelsPerModule);

private:
    QString link_;
};
