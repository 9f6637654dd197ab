#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

// A group of radio buttons with one selected item, addressed by index.
//
// ItemIndex() is the selected item, -1 when none is selected. SetItemIndex() selects an item: an
// index above the last item selects the last, an index below 0 selects none. Clicked() is emitted
// whenever the selection changes, by the user or by the program, so the owner's click handler
// follows every change.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(const QStringList& items, QWidget* parent = nullptr);

    int ItemIndex() const;
    void SetItemIndex(int index);

    int ItemCount() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* Item(int index) const { return buttons_.value(index); }

signals:
    void Clicked();

private:
    QButtonGroup* group_;
    QList<QRadioButton*> buttons_;
};
