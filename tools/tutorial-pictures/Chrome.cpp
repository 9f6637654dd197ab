#include "Chrome.h"

#include <QCoreApplication>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>

namespace Chrome {

namespace {

int borderOf(Frame frame) {
    return frame == Frame::Sizeable ? 4 : 3;
}
constexpr int kCaptionHeight = 19;

void drawRaisedBox(QPainter& p, QRect r) {
    p.fillRect(r, kButtonFace);
    p.setPen(Qt::white);
    p.drawLine(r.topLeft(), r.topRight() - QPoint(1, 0));
    p.drawLine(r.topLeft(), r.bottomLeft() - QPoint(0, 1));
    p.setPen(QColor(64, 64, 64));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(QColor(128, 128, 128));
    p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() - QPoint(1, 1));
    p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() - QPoint(1, 1));
}

} // namespace

QFont uiFont(double pointSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QRect clientRect(QSize outer, Frame frame) {
    const int b = borderOf(frame);
    return {b, b + kCaptionHeight, outer.width() - 2 * b, outer.height() - 2 * b - kCaptionHeight};
}

void drawFrame(QPainter& p, QSize outer, const QString& caption, Frame frame, bool active) {
    const QRect all(QPoint(0, 0), outer);
    drawRaisedBox(p, all);
    const int b = borderOf(frame);
    const QRect bar(b, b, outer.width() - 2 * b, kCaptionHeight - 1);
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, active ? QColor(10, 36, 106) : QColor(128, 128, 128));
    gradient.setColorAt(1, active ? kSkyBlue : QColor(192, 192, 192));
    p.fillRect(bar, gradient);

    // Caption boxes from the right: close, then maximise and minimise on main windows.
    const QSize box(16, 14);
    int x = bar.right() - 2 - box.width();
    const int y = bar.top() + (bar.height() - box.height()) / 2;
    auto glyphBox = [&](auto drawGlyph) {
        const QRect r(QPoint(x, y), box);
        drawRaisedBox(p, r);
        p.setPen(QPen(Qt::black, 1.6));
        drawGlyph(r.adjusted(4, 3, -5, -4));
        x -= box.width() + 2;
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    glyphBox([&](QRect g) {
        p.drawLine(g.topLeft(), g.bottomRight());
        p.drawLine(g.topRight(), g.bottomLeft());
    });
    if (frame == Frame::Sizeable) {
        x -= 2;
        glyphBox([&](QRect g) {
            p.setPen(QPen(Qt::black, 1));
            p.drawRect(g);
            p.drawLine(g.topLeft() + QPoint(0, 1), g.topRight() + QPoint(0, 1));
        });
        glyphBox([&](QRect g) { p.fillRect(QRect(g.left(), g.bottom() - 1, 6, 2), Qt::black); });
    }
    p.restore();

    p.setPen(Qt::white);
    p.setFont(uiFont(8, true));
    const QRect captionText(bar.left() + 4, bar.top(), x - bar.left() - 4, bar.height());
    p.drawText(captionText, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(caption, Qt::ElideRight, captionText.width()));
}

QImage render(QWidget* widget, QSize size, const std::function<void()>& afterShow) {
    widget->setAttribute(Qt::WA_DontShowOnScreen, true);
    widget->resize(size);
    widget->show();
    widget->resize(size);
    if (afterShow) afterShow();
    QCoreApplication::processEvents();
    QImage image = widget->grab().toImage();
    widget->hide();
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage framedWindow(QWidget* contents, QSize outer, const QString& caption, Frame frame,
                    const std::function<void()>& afterShow) {
    const QRect client = clientRect(outer, frame);
    const QImage inside = render(contents, client.size(), afterShow);
    QImage picture(outer, QImage::Format_RGB32);
    QPainter p(&picture);
    drawFrame(p, outer, caption, frame);
    p.drawImage(client.topLeft(), inside);
    return picture;
}

namespace {

// Shortens every run of rows that hold nothing but the background to at most `keep` rows.
QImage collapseEmptyRows(const QImage& image, QRgb background, int keep) {
    QImage out(image.size(), image.format());
    int height = 0;
    int emptyRun = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const bool empty =
            std::all_of(row, row + image.width(), [&](QRgb pixel) { return pixel == background; });
        emptyRun = empty ? emptyRun + 1 : 0;
        if (emptyRun > keep) continue;
        std::copy(row, row + image.width(), reinterpret_cast<QRgb*>(out.scanLine(height++)));
    }
    return out.copy(0, 0, out.width(), height);
}

} // namespace

QImage fittedWindow(QWidget* contents, QSize outer, const QString& caption, Frame frame,
                    const std::function<void()>& afterShow) {
    const QRect client = clientRect(outer, frame);
    contents->ensurePolished();
    if (contents->layout()) contents->layout()->activate();
    // The least reduction at which the controls, wrapped texts included, find room in a window
    // of the picture's proportions.
    const QSize least = contents->minimumSizeHint().expandedTo(contents->minimumSize());
    QImage inside;
    for (int percent = 100; percent >= 80 && inside.isNull(); percent -= 2) {
        const QSize candidate(client.width() * 100 / percent, client.height() * 100 / percent);
        const int needed = std::max(least.height(), contents->heightForWidth(candidate.width()));
        if (least.width() <= candidate.width() && needed <= candidate.height())
            inside = render(contents, candidate, afterShow);
    }
    const QRgb background = contents->palette().color(QPalette::Window).rgb();
    if (inside.isNull()) {
        // Too tall for that: the window at its own size, with its empty bands shortened.
        inside = collapseEmptyRows(render(contents, contents->size().expandedTo(least), afterShow),
                                   background, 10);
    }
    QImage picture(outer, QImage::Format_RGB32);
    QPainter p(&picture);
    drawFrame(p, outer, caption, frame);
    p.fillRect(client, QColor(background));
    if (inside.width() > client.width() || inside.height() > client.height())
        inside = inside.scaled(client.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawImage(client.topLeft() + QPoint((client.width() - inside.width()) / 2, 0), inside);
    return picture;
}

void drawPointer(QPainter& p, QPoint tip) {
    static const QPointF arrow[] = {{0, 0}, {0, 16}, {4, 12}, {7, 19}, {10, 18}, {7, 11}, {12, 11}};
    QPainterPath path;
    path.moveTo(arrow[0]);
    for (const QPointF& point : arrow)
        path.lineTo(point);
    path.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(tip);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(path);
    p.restore();
}

QRect numberMarkRect(QPoint centre) {
    return QRect(centre - QPoint(8, 8), QSize(17, 17));
}

void drawNumberMark(QPainter& p, QPoint centre, int number) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRect circle = numberMarkRect(centre);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor(220, 0, 0));
    p.drawEllipse(circle);
    p.setPen(Qt::white);
    p.setFont(uiFont(9, true));
    p.drawText(circle, Qt::AlignCenter, QString::number(number));
    p.restore();
}

} // namespace Chrome
