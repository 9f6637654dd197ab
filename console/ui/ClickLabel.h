#pragma once

#include <QLabel>

// A label (text or picture) that reports clicks and double clicks with the left mouse button:
// the address label and the two status lights of the main window.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(QWidget* parent = nullptr);

signals:
    void Click();
    void DblClick();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
