#include "ui/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

RadioGroup::RadioGroup(const QStringList& items, QWidget* parent) : QGroupBox(parent) {
    group_ = new QButtonGroup(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        group_->addButton(button, i);
        layout->addWidget(button);
        buttons_.append(button);
    }
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) emit Clicked();
    });
}

int RadioGroup::ItemIndex() const {
    return group_->checkedId();
}

void RadioGroup::SetItemIndex(int index) {
    if (buttons_.isEmpty()) return;
    if (index >= buttons_.size()) index = static_cast<int>(buttons_.size()) - 1;
    if (index < 0) {
        QAbstractButton* checked = group_->checkedButton();
        if (!checked) return;
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
        emit Clicked();
        return;
    }
    buttons_[index]->setChecked(true);
}
