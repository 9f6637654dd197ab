// Every window at its design size shows its named controls whole: inside their parent, at least as
// large as their content needs, and not lying over each other.

#include "DescriptorCheck.h"
#include "DialogTestSupport.h"
#include "ui/AboutBox.h"
#include "ui/AccessRightsForm.h"
#include "ui/BrowserForm.h"
#include "ui/HelpForm.h"
#include "ui/IPConfigForm.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// One row of the table below. It holds a function that builds the window rather than the window
// itself, so each widget is created only when its own test runs.
struct WindowCase {
    const char* name;
    QSize designSize;
    std::function<std::unique_ptr<QWidget>()> make;
};

// GoogleTest finds this function by the argument's namespace and uses it to show the parameter;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

std::string Describe(const QWidget* w) {
    const QRect g = w->geometry();
    return w->objectName().toStdString() + " at " + std::to_string(g.x()) + "," + std::to_string(g.y()) +
           " " + std::to_string(g.width()) + "x" + std::to_string(g.height());
}

void ExpectWholeAndApart(QWidget* window) {
    // The pattern needs at least one character, so widgets without an object name are left out;
    // children at any depth are found.
    const QList<QWidget*> named = window->findChildren<QWidget*>(QRegularExpression(".+"));
    for (QWidget* w : named) {
        // Controls that the current mode hides are not checked, which is why the port and IP
        // dialogs appear once for each mode.
        if (!w->isVisible() || !w->parentWidget()) continue;
        // A widget's geometry is in its parent's coordinates, as is the parent's rect(), so the
        // two compare directly.
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
            << "clipped by its parent: " << Describe(w);
        const QSize needed = w->minimumSizeHint();
        if (needed.isValid()) {
            EXPECT_TRUE(w->width() >= needed.width() && w->height() >= needed.height())
                << "smaller than its content: " << Describe(w) << " needs " << needed.width() << "x"
                << needed.height();
        }
        // The height a wrapping label needs depends on its width, so it is asked for at the width
        // the label really has.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "text cut: " << Describe(w);
        }
        for (QWidget* other : named) {
            // Only siblings are compared, since they share one coordinate system and a child
            // naturally lies over its parent. Touching edges pass: a control at x 10 with width 50
            // ends at pixel 59, so a neighbour at 60 does not intersect it.
            if (other == w || !other->isVisible() || other->parentWidget() != w->parentWidget()) continue;
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << "overlaps: " << Describe(w) << " and " << Describe(other);
        }
    }
}

class WindowLayoutTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowLayoutTest, ControlsAreWholeAndApartAtDesignSize) {
    if (std::string(GetParam().name) == "Browser")
        ExemptFromDescriptorCheck(
            "the web engine opens its own descriptors on first use and keeps them for the whole run");
    const std::unique_ptr<QWidget> window = GetParam().make();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->size(), GetParam().designSize);
    ExpectWholeAndApart(window.get());
    window->hide();
}

std::unique_ptr<QWidget> PortForm(int mode) {
    auto form = std::make_unique<TPortConfigForm>();
    // The mode is set before the window is shown, as it decides which controls are visible, such
    // as the range hint of manual mode.
    form->FTPRadioGroup->SetItemIndex(mode);
    return form;
}

std::unique_ptr<QWidget> IPForm(int mode) {
    auto form = std::make_unique<TIPConfigForm>();
    // At fifteen characters this address is as long as a dotted IPv4 address gets, so the layout
    // is tested with the widest kind of content.
    form->ConnectMainWindow([] { return QStringLiteral("192.168.100.200"); }, [](const QString&) {});
    form->IPRadioGroup->SetItemIndex(mode);
    return form;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowLayoutTest,
    ::testing::Values(WindowCase{"PortDefault", {409, 492}, [] { return PortForm(0); }},
                      WindowCase{"PortManual", {409, 492}, [] { return PortForm(1); }},
                      WindowCase{"IPAutomatic", {319, 374}, [] { return IPForm(0); }},
                      WindowCase{"IPManual", {319, 374}, [] { return IPForm(1); }},
                      WindowCase{
                          "AccessRights", {307, 214}, [] { return std::make_unique<TAccessRightsForm>(); }},
                      WindowCase{"Help", {304, 257}, [] { return std::make_unique<THelpForm>(); }},
                      WindowCase{"About", {292, 223}, [] { return std::make_unique<TAboutBox>(); }},
                      WindowCase{"Browser", {424, 495}, [] { return std::make_unique<TBrowserForm>(); }}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

} // namespace
