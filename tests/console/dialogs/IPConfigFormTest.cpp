/*
 * Exercises the IP configuration dialog through its radio group, its address box and the label it
 * writes to. The fixture gives the dialog two callbacks, one reading the last listed address and
 * one setting a label, so no main window is needed. Index 0 takes the address from the list, while
 * 1 or -1 keeps what the box holds. A change of mode reaches the label at once; typed text waits
 * until the dialog is deactivated or closed.
 */
#include "ui/IPConfigForm.h"
#include "DialogTestSupport.h"
#include "ui/RadioGroup.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

// The dialog against a stand-in for the main window's address list and address label.
class IPConfigFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is read at each call, so a test may change it after this point and the dialog
        // sees the new content. An empty list gives an empty string, as last() must not be called
        // on one.
        form.ConnectMainWindow([this] { return addressList.isEmpty() ? QString() : addressList.last(); },
                               [this](const QString& text) { IPLabel.setText(text); });
    }
    void TearDown() override { form.hide(); }

    QStringList addressList{"10.0.0.5", "192.168.1.20"};
    QLabel IPLabel{"IP Address"};
    // Declared after the list and the label, the form is destroyed before them, so its callbacks
    // cannot touch members that are already gone.
    TIPConfigForm form;
};

TEST_F(IPConfigFormTest, ShowsItsDesign) {
    EXPECT_EQ(form.windowTitle(), "IP Configuration");
    EXPECT_EQ(form.size(), QSize(319, 374));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form.IPRadioGroup->Item(0)->text(), "Auto Detect Direct Connections");
    EXPECT_EQ(form.IPRadioGroup->Item(1)->text(), "Manually Set Shared Router IP");
    EXPECT_EQ(form.IPRadioGroup->ItemIndex(), 0);
    EXPECT_EQ(form.Manual_IPBox->text(), "Manual_IPBox");
    EXPECT_EQ(form.Label2->text(), "Manually Enter IP Address Above  ");
    EXPECT_EQ(form.Label1->palette().color(QPalette::Window), QColor(192, 220, 192));
    for (const char* name : {"IPRadioGroup", "Label1", "Manual_IPBox", "Label2", "BitBtn1"})
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(IPConfigFormTest, AutomaticModeTakesTheLastListedAddress) {
    ASSERT_TRUE(ShowActive(&form));
    EXPECT_EQ(form.Manual_IPBox->text(), "192.168.1.20");
    EXPECT_TRUE(form.Manual_IPBox->isReadOnly());
    EXPECT_EQ(form.Manual_IPBox->palette().color(QPalette::Base), QColor(160, 160, 164));
    EXPECT_FALSE(form.Label2->isVisible());
    EXPECT_EQ(IPLabel.text(), "192.168.1.20");
}

TEST_F(IPConfigFormTest, ManualModeMovesTheTypedAddressIntoTheLabel) {
    ASSERT_TRUE(ShowActive(&form));
    ClickIndicator(form.IPRadioGroup->Item(1));
    // Switching to manual keeps the detected address in the box, now editable.
    EXPECT_EQ(form.Manual_IPBox->text(), "192.168.1.20");
    EXPECT_FALSE(form.Manual_IPBox->isReadOnly());
    EXPECT_TRUE(form.Label2->isVisible());

    form.Manual_IPBox->setFocus();
    form.Manual_IPBox->selectAll();
    QTest::keyClicks(form.Manual_IPBox, " 203.0.113.7 ");
    EXPECT_EQ(IPLabel.text(), "192.168.1.20"); // not yet: the label follows when the dialog is left

    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !form.isVisible(); }));
    EXPECT_EQ(IPLabel.text(), " 203.0.113.7 "); // blanks and all: no check of any kind here
}

TEST_F(IPConfigFormTest, DeactivationAppliesTheMode) {
    form.IPRadioGroup->SetItemIndex(1);
    form.Manual_IPBox->setText("198.51.100.4");
    // The event is sent directly, so the test needs neither a visible window nor a window manager
    // to take the activation away.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&form, &deactivate);
    EXPECT_EQ(IPLabel.text(), "198.51.100.4");

    addressList = {"10.1.1.1"};
    form.IPRadioGroup->SetItemIndex(0);
    EXPECT_EQ(form.Manual_IPBox->text(), "10.1.1.1");
    EXPECT_EQ(IPLabel.text(), "10.1.1.1");
}

TEST_F(IPConfigFormTest, NoSelectionCountsAsManual) {
    form.Manual_IPBox->setText("203.0.113.9");
    form.IPRadioGroup->SetItemIndex(-1);
    EXPECT_EQ(form.IPRadioGroup->ItemIndex(), -1);
    EXPECT_EQ(IPLabel.text(), "203.0.113.9");
    EXPECT_FALSE(form.Manual_IPBox->isReadOnly());
}

TEST_F(IPConfigFormTest, RadioGroupIndexIsClampedAbove) {
    // An index above the last item is brought down to it, so 7 becomes 1; -1 is kept as "none
    // selected", as the test before this one shows.
    form.IPRadioGroup->SetItemIndex(7);
    EXPECT_EQ(form.IPRadioGroup->ItemIndex(), 1);
}

} // namespace
