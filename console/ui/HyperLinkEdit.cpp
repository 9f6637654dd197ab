#include "ui/HyperLinkEdit.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>

THyperLinkEdit::THyperLinkEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    QFont linkFont = font();
    linkFont.setUnderline(true);
    setFont(linkFont);
    SetLinkColour(QColor(0, 0, 255));
}

void THyperLinkEdit::SetLinkColour(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::Text, colour);
    setPalette(p);
}

void THyperLinkEdit::Activate() {
    const QUrl url = QUrl::fromUserInput(text().trimmed());
    if (!url.isValid() || url.isEmpty()) return;
    QDesktopServices::openUrl(url);
    emit Activated();
}

void THyperLinkEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        !hasSelectedText())
        Activate();
}

void THyperLinkEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Activate();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
