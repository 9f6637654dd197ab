/*
 * Uses each button's list position as its id in a QButtonGroup, so the checked id is directly the
 * selected index.
 */
#include "ui/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

RadioGroup::RadioGroup(const QStringList& items, QWidget* parent) : QGroupBox(parent) {
    group = new QButtonGroup(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        group->addButton(button, i);
        layout->addWidget(button);
        buttons.append(button);
    }
    // A switch toggles two buttons, the old one off and the new one on; reacting only to the
    // latter gives one Clicked() per change.
    connect(group, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) emit Clicked();
    });
}

int RadioGroup::ItemIndex() const {
    return group->checkedId();
}

void RadioGroup::SetItemIndex(int index) {
    if (buttons.isEmpty()) return;
    if (index >= buttons.size()) index = static_cast<int>(buttons.size()) - 1;
    if (index < 0) {
        QAbstractButton* checked = group->checkedButton();
        if (!checked) return;
        // An exclusive group will not let its checked button be cleared, so exclusivity is lifted
        // briefly. Clicked() is emitted by hand because the toggle handler ignores unchecking.
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
        emit Clicked();
        return;
    }
    buttons[index]->setChecked(true);
}
