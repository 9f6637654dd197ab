#include "ui/PortConfigForm.h"
#include "DialogTestSupport.h"
#include "ui/MaskEdit.h"
#include "ui/RadioGroup.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with a fresh dialog in default
// mode with 62151 still in the port box. TearDown also runs after a failed assertion, so the
// dialog does not stay on screen.
class PortConfigFormTest : public ::testing::Test {
protected:
    void TearDown() override { form.hide(); }

    // Works by a mouse click, so the dialog must already be shown; callers use ShowActive first.
    void ChooseManual() {
        ClickIndicator(form.FTPRadioGroup->Item(1));
        ASSERT_EQ(form.FTPRadioGroup->ItemIndex(), 1);
    }

    // Types a port into the box and moves the focus on with Tab, as a user leaves the box.
    void TypePortAndLeave(const QString& digits) {
        ASSERT_TRUE(ShowActive(&form));
        // The check runs when the box loses focus, so the box must really have the focus before
        // Tab is pressed.
        form.FTPPortBox->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(PumpUntil([&] { return form.FTPPortBox->hasFocus(); }));
        form.FTPPortBox->selectAll();
        QTest::keyClick(form.FTPPortBox, Qt::Key_Delete);
        // Typed digits go in at the cursor, so it is put back to the first place: 123 then fills
        // the first three of five places and leaves the entry incomplete.
        form.FTPPortBox->home(false);
        QTest::keyClicks(form.FTPPortBox, digits);
        QTest::keyClick(form.FTPPortBox, Qt::Key_Tab);
    }

    TPortConfigForm form;
};

TEST_F(PortConfigFormTest, ShowsItsDesign) {
    EXPECT_EQ(form.windowTitle(), "FTP Port Configuration");
    EXPECT_EQ(form.size(), QSize(409, 492));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form.FTPRadioGroup->Item(0)->text(), "Use Default FTP Port (21)");
    EXPECT_EQ(form.FTPRadioGroup->Item(1)->text(), "Manually Configure FTP Port");
    EXPECT_EQ(form.FTPRadioGroup->ItemIndex(), 1) << "62151 is a port set by hand";
    EXPECT_EQ(form.MaxClientsBox->text(), "02");
    EXPECT_EQ(form.FTPPortBox->text(), "62151");
    EXPECT_EQ(form.PASVRangeBox->text(), "010");
    EXPECT_EQ(form.MaxClientsBox->maxLength(), 2);
    EXPECT_EQ(form.FTPPortBox->maxLength(), 5);
    EXPECT_EQ(form.PASVRangeBox->maxLength(), 3);
    EXPECT_EQ(form.Label2->text(), "Valid Range = 00000 to 65535");
    EXPECT_EQ(form.Memo1->toPlainText(), TPortConfigForm::MemoText(62151, 10));
    for (const char* name :
         {"FTPRadioGroup", "Label1", "Label5", "MaxClientsBox", "Label7", "Label3", "FTPPortBox", "Label8",
          "Label2", "Label4", "PASVRangeBox", "Label9", "Memo1", "BitBtn1"})
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(PortConfigFormTest, MemoIsReadWholeWithoutScrolling) {
    // The memo has no scroll bars: at the dialog's design size all of its text must show.
    ASSERT_TRUE(ShowActive(&form));
    EXPECT_EQ(form.size(), QSize(TPortConfigForm::DesignWidth, TPortConfigForm::DesignHeight));
    const QTextEdit* memo = form.Memo1;
    // The laid-out text is measured against the visible area, so a longer text or a larger font
    // fails here instead of being cut off on screen.
    EXPECT_LE(memo->document()->size().height(), memo->viewport()->height());
    EXPECT_LE(memo->document()->size().width(), memo->viewport()->width());
    // Both ways of opening the ports are told: the router asked while the box is ticked, and by
    // hand when it refuses or the box is cleared.
    EXPECT_TRUE(form.PortMappingBox->isChecked());
    EXPECT_TRUE(memo->toPlainText().contains("asks your router"));
    EXPECT_TRUE(memo->toPlainText().contains("by hand"));
}

// The dialog shows the port the server uses, whatever the mode stored with it says, and OK
// without a change leaves that port alone (a first run listens on 62151 and its invitations say so).
TEST_F(PortConfigFormTest, ShowingKeepsThePortInUseAndOkChangesNothing) {
    const struct {
        const char* why;
        int storedMode;
        const char* box;
        int shownMode;
        const char* note;
    } cases[] = {
        {"a first run", 1, "62151", 1, "The server uses port 62151, set by hand: invitations carry it."},
        {"a settings file of a first run", 0, "62151", 1,
         "The server uses port 62151, set by hand: invitations carry it."},
        {"the default port", 0, "00021", 0, "The server uses port 21, FTP's standard port."},
        {"port 21 typed by hand", 1, "00021", 0, "The server uses port 21, FTP's standard port."},
        {"another manual port", 1, "02121", 1,
         "The server uses port 2121, set by hand: invitations carry it."},
    };
    for (const auto& c : cases) {
        form.FTPRadioGroup->SetItemIndex(c.storedMode);
        form.FTPPortBox->setText(c.box);
        for (int showing = 0; showing < 2; ++showing) {
            ASSERT_TRUE(ShowActive(&form)) << c.why;
            EXPECT_EQ(form.FTPRadioGroup->ItemIndex(), c.shownMode) << c.why;
            EXPECT_EQ(form.FTPPortBox->text(), c.box) << c.why;
            EXPECT_TRUE(form.PortInUseNote->isVisible()) << c.why;
            EXPECT_EQ(form.PortInUseNote->text(), c.note) << c.why;
            EXPECT_EQ(form.FTPPortBox->isReadOnly(), c.shownMode == 0) << c.why;
            // The note on port 21's administrator rights only while port 21 is chosen.
            EXPECT_EQ(form.PrivilegedPortNote->isVisible(), c.shownMode == 0) << c.why;
            QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
            ASSERT_TRUE(PumpUntil([&] { return !form.isVisible(); })) << c.why;
            EXPECT_EQ(form.FTPPortBox->text(), c.box) << c.why << ", OK pressed " << showing + 1 << " times";
        }
    }
}

TEST_F(PortConfigFormTest, ChoosingTheDefaultModeSetsPort21AndSaysSo) {
    ASSERT_TRUE(ShowActive(&form));
    ClickIndicator(form.FTPRadioGroup->Item(0));
    EXPECT_EQ(form.FTPPortBox->text(), "00021");
    EXPECT_TRUE(form.FTPPortBox->isReadOnly());
    EXPECT_EQ(form.FTPPortBox->palette().color(QPalette::Base), QColor(160, 160, 164));
    EXPECT_FALSE(form.Label2->isVisible());
    EXPECT_EQ(form.PortInUseNote->text(), "The server uses port 21, FTP's standard port.");
}

// The memo's example of the ports to forward by hand follows the port and the passive range.
TEST_F(PortConfigFormTest, MemoExampleFollowsThePortAndTheRange) {
    const struct {
        const char* port;
        const char* range;
        const char* example;
    } cases[] = {
        {"62151", "010", "(ie ports 62151 through 62161 inclusive)."},
        {"62151", "005", "(ie ports 62151 through 62156 inclusive)."},
        {"02121", "001", "(ie ports 2121 through 2122 inclusive)."},
        {"62151", "000", "(ie port 62151)."},
    };
    ASSERT_TRUE(ShowActive(&form));
    for (const auto& c : cases) {
        form.FTPPortBox->setText(c.port);
        form.PASVRangeBox->setText(c.range);
        EXPECT_TRUE(form.Memo1->toPlainText().endsWith(c.example)) << form.Memo1->toPlainText().toStdString();
    }
    // The memo stays centred and whole after its text changed.
    EXPECT_EQ(form.Memo1->document()->firstBlock().blockFormat().alignment(), Qt::AlignHCenter);
    EXPECT_LE(form.Memo1->document()->size().height(), form.Memo1->viewport()->height());
}

TEST_F(PortConfigFormTest, ManualModeMakesThePortEditableAndShowsTheRange) {
    ASSERT_TRUE(ShowActive(&form));
    ChooseManual();
    EXPECT_FALSE(form.FTPPortBox->isReadOnly());
    EXPECT_EQ(form.FTPPortBox->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_TRUE(form.Label2->isVisible());
    // Returning to the default mode overwrites the port at once, without leaving the dialog.
    ClickIndicator(form.FTPRadioGroup->Item(0));
    EXPECT_EQ(form.FTPPortBox->text(), "00021");
    EXPECT_FALSE(form.Label2->isVisible());
}

TEST_F(PortConfigFormTest, DeactivationAppliesTheMode) {
    form.FTPRadioGroup->SetItemIndex(0);
    form.FTPPortBox->setText("62151");
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&form, &deactivate);
    EXPECT_EQ(form.FTPPortBox->text(), "00021");
}

TEST_F(PortConfigFormTest, RangeCheckOnLeavingThePortBox) {
    struct Case {
        const char* typed;
        const char* after;
        bool warned;
    };
    // The cases sit on the limit: 65535 is the last port accepted, 65536 the first refused, and
    // 99999 the largest that five digits can hold. Zero passes. A refused port is replaced by
    // 00021 with one warning.
    const Case cases[] = {
        {"65535", "65535", false}, {"00000", "00000", false}, {"62151", "62151", false},
        {"65536", "00021", true},  {"70000", "00021", true},  {"99999", "00021", true},
    };
    ASSERT_TRUE(ShowActive(&form));
    ChooseManual();
    for (const Case& c : cases) {
        // A new answerer for each case starts with an empty list, so a warning from one port is
        // not counted for the next.
        MessageBoxAnswerer answerer;
        TypePortAndLeave(c.typed);
        // A port out of range does not hold the focus, unlike an incomplete one: it has been
        // replaced by a valid port, so the user may move on.
        ASSERT_TRUE(PumpUntil([&] { return !form.FTPPortBox->hasFocus(); })) << c.typed;
        EXPECT_EQ(form.FTPPortBox->text(), c.after) << c.typed;
        if (c.warned)
            EXPECT_EQ(answerer.texts, QStringList{"Valid Range = 00000 to 65,535."}) << c.typed;
        else
            EXPECT_TRUE(answerer.texts.isEmpty()) << c.typed;
    }
}

TEST_F(PortConfigFormTest, IncompletePortKeepsTheFocus) {
    ASSERT_TRUE(ShowActive(&form));
    ChooseManual();
    MessageBoxAnswerer answerer;
    TypePortAndLeave("123");
    ASSERT_TRUE(PumpUntil([&] { return !answerer.texts.isEmpty(); }));
    ASSERT_TRUE(PumpUntil([&] { return form.focusWidget() == form.FTPPortBox; }))
        << (form.focusWidget() ? form.focusWidget()->objectName().toStdString() : "none") << " active "
        << form.isActiveWindow();
    EXPECT_EQ(answerer.texts, QStringList{MaskEdit::IncompleteMessage()});
    EXPECT_FALSE(form.FTPPortBox->hasAcceptableInput());
    // Escape gives back the port the box held before.
    QTest::keyClick(form.FTPPortBox, Qt::Key_Escape);
    EXPECT_EQ(form.FTPPortBox->text(), "62151");
}

TEST_F(PortConfigFormTest, EscapeAfterTheRefusalBringsBackThePortTheDialogOpenedWith) {
    // Manual mode is chosen before showing, because showing in default mode would overwrite 62151
    // with 00021 and leave nothing distinct for Escape to restore.
    form.FTPRadioGroup->SetItemIndex(1);
    form.FTPPortBox->setText("62151");
    ASSERT_TRUE(ShowActive(&form));
    MessageBoxAnswerer answerer;
    TypePortAndLeave("88");
    ASSERT_TRUE(PumpUntil([&] { return !answerer.texts.isEmpty(); }));
    ASSERT_TRUE(PumpUntil([&] { return form.focusWidget() == form.FTPPortBox; }));
    // Closing the message box gives the dialog the activation back, and with it the box's focus.
    QFocusEvent backFromTheMessage(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    // A box that saved its text for Escape on each gain of focus would save the refused 88 here
    // and hand that back; the expected 62151 rules this out.
    QApplication::sendEvent(form.FTPPortBox, &backFromTheMessage);
    QTest::keyClick(form.FTPPortBox, Qt::Key_Escape);
    EXPECT_EQ(form.FTPPortBox->text(), "62151");
}

TEST_F(PortConfigFormTest, OkWithAnIncompletePortKeepsTheDialogOpen) {
    ASSERT_TRUE(ShowActive(&form));
    ChooseManual();
    MessageBoxAnswerer answerer;
    const auto typeWithoutLeaving = [&](const QString& digits) {
        form.FTPPortBox->setFocus(Qt::TabFocusReason);
        form.FTPPortBox->selectAll();
        QTest::keyClick(form.FTPPortBox, Qt::Key_Delete);
        form.FTPPortBox->home(false);
        QTest::keyClicks(form.FTPPortBox, digits);
    };
    typeWithoutLeaving("88");
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !answerer.texts.isEmpty(); }));
    ASSERT_TRUE(PumpUntil([&] { return form.focusWidget() == form.FTPPortBox; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(answerer.texts, QStringList{MaskEdit::IncompleteMessage()}) << "said once";
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.FTPPortBox->text(), "88");

    QTest::keyClick(form.FTPPortBox, Qt::Key_Escape);
    EXPECT_EQ(form.FTPPortBox->text(), "62151");
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return !form.isVisible(); }));

    // The window's own close box abandons an incomplete entry.
    ASSERT_TRUE(ShowActive(&form));
    ChooseManual();
    typeWithoutLeaving("4");
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.FTPPortBox->text(), "62151");
}

TEST_F(PortConfigFormTest, DigitBoxesTakeDigitsOnly) {
    ASSERT_TRUE(ShowActive(&form));
    form.MaxClientsBox->setFocus(Qt::TabFocusReason);
    form.MaxClientsBox->selectAll();
    QTest::keyClick(form.MaxClientsBox, Qt::Key_Delete);
    form.MaxClientsBox->home(false);
    // The letters are dropped without taking up a place, so 7 and 5 fill the two places of the
    // box.
    QTest::keyClicks(form.MaxClientsBox, "a7x5");
    EXPECT_EQ(form.MaxClientsBox->text(), "75");
}

TEST_F(PortConfigFormTest, OkHidesAndKeepsTheValues) {
    ASSERT_TRUE(ShowActive(&form));
    ChooseManual();
    form.PASVRangeBox->setText("020");
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return !form.isVisible(); }));
    // OK hides the dialog without resetting it, so the boxes and the chosen mode can be read from
    // the hidden form.
    EXPECT_EQ(form.PASVRangeBox->text(), "020");
    EXPECT_EQ(form.FTPRadioGroup->ItemIndex(), 1);
}

} // namespace
