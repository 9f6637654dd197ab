#pragma once

#include <QLineEdit>

// A digit box: an edit box whose text must fill a pattern of digits.
//
// Every place of the pattern must hold a digit; "#" stands in the empty places while the user edits.
// While a place is empty the box refuses to let the focus move to another control of its window: it
// says so in a message box and takes the focus back. Escape brings back the last complete text the
// box had when the user moved into it (or when its window called RememberText()). Exited() is
// emitted when the focus moves on with a complete text.
class MaskEdit : public QLineEdit {
    Q_OBJECT
public:
    // digits: the number of places of the pattern.
    explicit MaskEdit(int digits, QWidget* parent = nullptr);

    static QString IncompleteMessage();

    // The text that Escape brings back, taken now.
    void RememberText();
    // Puts the remembered text back.
    void AbandonChanges();
    // True when every place holds a digit; otherwise refuses as a focus move does (message box,
    // focus back in the box) and returns false.
    bool CheckComplete();

signals:
    void Exited();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Refuse();

    QString textOnEntry_;
    bool refusing_ = false;
};
