#include "ui/MaskEdit.h"

#include "ui/MessageBoxes.h"
#include <QFocusEvent>
#include <QKeyEvent>

#include <QTimer>

TMaskEdit::TMaskEdit(int digits, QWidget* parent) : QLineEdit(parent) {
    setInputMask(QString(digits, QLatin1Char('9')) + QStringLiteral(";#"));
}

QString TMaskEdit::IncompleteMessage() {
    return QStringLiteral("Invalid input value.  Use escape key to abandon changes");
}

void TMaskEdit::focusInEvent(QFocusEvent* event) {
    if (!refusing) textOnEntry = text();
    QLineEdit::focusInEvent(event);
}

void TMaskEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Only a move to another control of this window counts as leaving the box; the window losing
    // the activation (another window, a menu, a message box) does not.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || !isVisible() || refusing)
        return;
    if (hasAcceptableInput()) {
        emit Exited();
        return;
    }
    // Take the focus back once the move has finished, then say why.
    refusing = true;
    QTimer::singleShot(0, this, [this] {
        setFocus(Qt::OtherFocusReason);
        MessageBoxes::error(window(), IncompleteMessage());
        setFocus(Qt::OtherFocusReason);
        selectAll();
        refusing = false;
    });
}

void TMaskEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && text() != textOnEntry) {
        setText(textOnEntry);
        selectAll();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
