/*
 * Drives the access rights window as a user would and reads the rights back from its five check
 * boxes, which are the only place these tests look for them. Each test gets a fresh form that
 * starts hidden with nothing ticked. Tests that click buttons first show the window and make it
 * active, while others set the boxes from code to see which changes bring the window up by
 * themselves.
 */
#include "ui/AccessRightsForm.h"
#include "DialogTestSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class AccessRightsFormTest : public ::testing::Test {
protected:
    void TearDown() override { form.hide(); }

    // The order matters: ShowsItsDesign pairs these boxes with its texts by index.
    QList<QCheckBox*> Boxes() const {
        return {form.CreateDirectoryCheckBox, form.DeleteDirectoryCheckBox, form.UploadfilesCheckBox,
                form.DeleteFilesCheckBox, form.RenameCheckBox};
    }

    TAccessRightsForm form;
};

TEST_F(AccessRightsFormTest, ShowsItsDesign) {
    EXPECT_EQ(form.windowTitle(), "Access Rights");
    EXPECT_EQ(form.size(), QSize(307, 214));
    const QStringList texts = {"Allow Friend to Create Directories", "Allow Friend to Delete Directories",
                               "Allow Friend to Upload Files to You", "Allow Friend to Delete Your Files",
                               "Allow Friend to Rename Files / Dirs."};
    for (int i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(Boxes()[i]->text(), texts[i]);
        EXPECT_FALSE(Boxes()[i]->isChecked());
        EXPECT_EQ(Boxes()[i]->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    }
    EXPECT_EQ(form.SelectAllButton->toolTip(), "Full Access - Least Secure");
    EXPECT_EQ(form.ClearAllButton->toolTip(), "Copy only - Most Secure");
    EXPECT_FALSE(form.isVisible());
}

TEST_F(AccessRightsFormTest, ButtonsStandSelectAllOkClearAll) {
    ASSERT_TRUE(ShowActive(&form));
    EXPECT_LT(form.SelectAllButton->x(), form.OKButton->x());
    EXPECT_LT(form.OKButton->x(), form.ClearAllButton->x());
}

TEST_F(AccessRightsFormTest, SelectAllThenClearAll) {
    ASSERT_TRUE(ShowActive(&form));
    // One box is ticked beforehand, so a button that merely toggled the boxes would clear it and
    // fail the check.
    form.DeleteFilesCheckBox->setChecked(true);
    QTest::mouseClick(form.SelectAllButton, Qt::LeftButton);
    for (QCheckBox* box : Boxes())
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    QTest::mouseClick(form.ClearAllButton, Qt::LeftButton);
    for (QCheckBox* box : Boxes())
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_TRUE(form.isVisible());
}

TEST_F(AccessRightsFormTest, ChangingCreateDirectoryShowsTheWindow) {
    // A change made by the program counts as a click too: loading a true "CreateDir" shows the window.
    form.CreateDirectoryCheckBox->setChecked(true);
    EXPECT_TRUE(form.isVisible());
    form.hide();
    // Unticking shows the window as well: it reacts to the change, not to the new state.
    form.CreateDirectoryCheckBox->setChecked(false);
    EXPECT_TRUE(form.isVisible());
    form.hide();
    // The other boxes do not.
    form.RenameCheckBox->setChecked(true);
    form.UploadfilesCheckBox->setChecked(true);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(AccessRightsFormTest, OkHidesAndKeepsTheRights) {
    ASSERT_TRUE(ShowActive(&form));
    ClickIndicator(form.UploadfilesCheckBox);
    QTest::mouseClick(form.OKButton, Qt::LeftButton);
    // Waits for the window to hide while events are handled, then checks that closing it did not
    // reset the tick.
    EXPECT_TRUE(PumpUntil([&] { return !form.isVisible(); }));
    EXPECT_TRUE(form.UploadfilesCheckBox->isChecked());
}

} // namespace
