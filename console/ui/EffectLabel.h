#pragma once

#include <QLabel>

// A label whose text stands out in relief: a light edge above and to the left, a dark shadow below
// and to the right, and the text in its own colour on top.
class EffectLabel : public QLabel {
    Q_OBJECT
public:
    explicit EffectLabel(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
