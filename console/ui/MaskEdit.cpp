#include "ui/MaskEdit.h"

#include "ui/MessageBoxes.h"
#include <QFocusEvent>
#include <QKeyEvent>

#include <QTimer>

MaskEdit::MaskEdit(int digits, QWidget* parent) : QLineEdit(parent) {
    setInputMask(QString(digits, QLatin1Char('9')) + QStringLiteral(";#"));
}

QString MaskEdit::IncompleteMessage() {
    return QStringLiteral("Invalid input value.  Use escape key to abandon changes");
}

void MaskEdit::RememberText() {
    if (hasAcceptableInput()) textOnEntry_ = text();
}

void MaskEdit::AbandonChanges() {
    setText(textOnEntry_);
}

void MaskEdit::focusInEvent(QFocusEvent* event) {
    // Only the user moving into the box counts; the window getting the activation back (after
    // the refusal's message box, say) keeps what Escape brings back.
    const Qt::FocusReason reason = event->reason();
    if (!refusing_ && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) RememberText();
    QLineEdit::focusInEvent(event);
}

bool MaskEdit::CheckComplete() {
    if (hasAcceptableInput()) return true;
    Refuse();
    return false;
}

void MaskEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Only a move to another control of this window counts as leaving the box; the window losing
    // the activation (another window, a menu, a message box) does not.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || !isVisible() || refusing_)
        return;
    if (hasAcceptableInput()) {
        emit Exited();
        return;
    }
    Refuse();
}

void MaskEdit::Refuse() {
    if (refusing_) return;
    // Take the focus back once the move has finished, then say why.
    refusing_ = true;
    QTimer::singleShot(0, this, [this] {
        setFocus(Qt::OtherFocusReason);
        MessageBoxes::error(window(), IncompleteMessage());
        setFocus(Qt::OtherFocusReason);
        selectAll();
        refusing_ = false;
    });
}

void MaskEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && text() != textOnEntry_) {
        AbandonChanges();
        selectAll();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
