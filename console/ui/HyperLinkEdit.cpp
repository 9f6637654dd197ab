/*
 * Turns a read-only line edit into a clickable link. SetAddress keeps the full address and shows a
 * shortened text; a left click or one of the activating keys leads to Activate, which hands the
 * kept address, not the shortened text, to the platform.
 */
#include "ui/HyperLinkEdit.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>

HyperLinkEdit::HyperLinkEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    QFont linkFont = font();
    linkFont.setUnderline(true);
    setFont(linkFont);
    SetLinkColour(QColor(0, 0, 255));
}

void HyperLinkEdit::SetAddress(const QString& newAddress) {
    address_ = newAddress;
    QString shown = address_;
    for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")})
        if (shown.startsWith(scheme, Qt::CaseInsensitive)) shown.remove(0, scheme.size());
    if (shown.endsWith(QLatin1Char('/'))) shown.chop(1);
    setText(shown);
    setCursorPosition(0);
    setToolTip(address_);
}

void HyperLinkEdit::SetLinkColour(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::Text, colour);
    setPalette(p);
}

// With no address set, the box's own text serves instead, and fromUserInput supplies a scheme
// where there is none. Activated is emitted whether or not the platform managed to open the
// address.
void HyperLinkEdit::Activate() {
    const QUrl url = QUrl::fromUserInput(address_.isEmpty() ? text().trimmed() : address_);
    if (!url.isValid() || url.isEmpty()) return;
    QDesktopServices::openUrl(url);
    emit Activated();
}

void HyperLinkEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    // A release that leaves text selected, as after a drag across the address, opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        !hasSelectedText())
        Activate();
}

void HyperLinkEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Activate();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
