#pragma once

#include <QColor>
#include <QLineEdit>

// A read-only, borderless box that shows a web address in link style and, when the user clicks it
// or presses Enter or Space in it, has the platform open the address in the default web browser.
// The box shows the address without its "https://" (or "http://") and without a closing "/".
class HyperLinkEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit HyperLinkEdit(QWidget* parent = nullptr);

    void SetAddress(const QString& address);
    QString Address() const { return address_; }

    void SetLinkColour(const QColor& colour);
    // Opens the address that the box shows.
    void Activate();

signals:
    void Activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString address_;
};
