// The tutorial window on the offscreen platform: its pages and texts, the three buttons, where
// they sit, and what they do on the first and last pages.
#include "ExpectedPages.h"
#include "JpegDecoder.h"
#include "Tutorial.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Both colours are compared for exact equality, with palette entries as well as with pixels
// grabbed from a button.
const QColor kNavy(0, 0, 128);
const QColor kRed(255, 0, 0);

// Gives each test its own window, already shown and exposed with the built-in pictures when the
// body starts. Tests look up children by object name and act through real mouse clicks or the page
// index, then read back geometry, palettes and grabbed pixels.
class TutorialWindow : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    // Replaces the current window, so a test may call it again for another picture folder or after
    // closing the first window. Size is set before showing, so the first layout already has it.
    // The assertion leaves only this function: after a failure in SetUp the test body is skipped,
    // but a test that calls open itself goes on.
    void open(const QString& pictureFolder = QStringLiteral(":/tutorial"), QSize size = QSize(1024, 768)) {
        window = std::make_unique<TTutorial>(pictureFolder);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // A missing button is recorded as a non-fatal failure and null is returned, because the ASSERT
    // macros cannot be used in a function that returns a value.
    QPushButton* button(const char* name) const {
        auto* b = window->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    // With no position given, the click lands in the middle of the button.
    void click(const char* name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    QWidget* sheet(int index) const { return window->pageControl()->widget(index); }
    // Looks at every page instead of asking the stack for its current one, so two pages shown
    // together are noticed. A widget counts as visible only while its ancestors are too, so the
    // result is also null once the window is closed.
    QWidget* visibleSheet() const {
        QWidget* found = nullptr;
        for (int i = 0; i < window->pageControl()->count(); ++i)
            if (sheet(i)->isVisible()) {
                EXPECT_EQ(found, nullptr) << "two pages shown at once";
                found = sheet(i);
            }
        return found;
    }
    // Pending events are run after the change so that layout and visibility have settled before a
    // test measures the page.
    void goToPage(int index) const {
        window->setActivePageIndex(index);
        QApplication::processEvents();
    }

    std::unique_ptr<TTutorial> window;
};

} // namespace

TEST_F(TutorialWindow, IsTheNavyCorvaleTutorialWindow) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Free Corvale File Sharing Tutorial"));
    EXPECT_EQ(window->objectName(), QStringLiteral("Tutorial"));
    EXPECT_EQ(window->palette().color(QPalette::Window), kNavy);
    EXPECT_TRUE(window->autoFillBackground());
    EXPECT_TRUE(window->testAttribute(Qt::WA_QuitOnClose)) << "closing the window must end the program";

    auto* panel = window->findChild<QWidget*>(QStringLiteral("Panel1"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->height(), 57);
    // QRect's bottom is top + height - 1, so a panel flush with the lower edge of a 768-pixel
    // window ends at 767 and starts at 711.
    EXPECT_EQ(panel->geometry().bottom(), window->height() - 1);
    EXPECT_EQ(panel->width(), window->width());
    EXPECT_EQ(panel->palette().color(QPalette::Window), kNavy);
    // The pages fill the rest, and no tabs are shown: the page control is a plain stack.
    EXPECT_EQ(window->pageControl()->geometry(), QRect(0, 0, window->width(), window->height() - 57));
}

TEST_F(TutorialWindow, CarriesTheProgramIconInEverySize) {
    const QIcon icon = window->windowIcon();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage rendering(QStringLiteral(":/tutorial/icons/brindle-%1.png").arg(size));
        // A rendering that cannot be loaded is a null image of size 0x0, so the test stops here
        // before comparing pixels.
        ASSERT_EQ(rendering.size(), QSize(size, size));
        // Checked separately because QIcon can scale a larger picture down to the size asked for;
        // the exact size has to be among the icon's own.
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        // QImage equality needs equal formats, hence the conversion on both sides. Premultiplying
        // also clears the colour of fully transparent pixels, which is invisible and should not
        // count.
        EXPECT_EQ(icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  rendering.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

// Walks the pages by index and compares each with the entry at the same place in the expected
// list. A page has either a heading label or a text box, and each kind has its own checks.
TEST_F(TutorialWindow, HasTheEighteenPagesInOrderWithTheirTexts) {
    const auto& expected = expectedPages();
    ASSERT_EQ(window->pageControl()->count(), static_cast<int>(expected.size()));
    EXPECT_EQ(window->activePageIndex(), 0);
    for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
        const ExpectedPage& page = expected[static_cast<size_t>(i)];
        SCOPED_TRACE(page.name);
        goToPage(i);
        QWidget* s = sheet(i);
        EXPECT_EQ(s->objectName(), QLatin1String(page.name));
        EXPECT_EQ(visibleSheet(), s);
        if (page.kind == Kind::Heading) {
            auto* heading = s->findChild<QLabel*>(QStringLiteral("Heading"));
            ASSERT_NE(heading, nullptr);
            EXPECT_EQ(s->findChild<QTextEdit*>(), nullptr);
            // An empty list of expected lines means the wording is not compared here; layout and
            // colours still are.
            if (!page.lines.isEmpty()) {
                EXPECT_EQ(heading->text(), page.lines.join(QString()));
            }
            EXPECT_EQ(heading->height(), page.height);
            EXPECT_EQ(heading->geometry().top(), 0);
            EXPECT_EQ(heading->width(), s->width());
            EXPECT_EQ(heading->palette().color(QPalette::WindowText), kRed);
            EXPECT_EQ(heading->font().pointSize(), page.pointSize);
            EXPECT_TRUE(heading->alignment() & Qt::AlignLeft);
            EXPECT_FALSE(heading->wordWrap());
            // Comparing two truth values checks both directions: a heading marked navy must be
            // navy, and one not marked must have another background.
            EXPECT_EQ(heading->palette().color(QPalette::Window) == kNavy, page.navyHeading);
        } else {
            auto* box = s->findChild<QTextEdit*>(QStringLiteral("TextBox"));
            ASSERT_NE(box, nullptr);
            if (!page.lines.isEmpty()) {
                EXPECT_EQ(box->toPlainText(), page.lines.join(QLatin1Char('\n')));
            }
            EXPECT_EQ(box->height(), page.height);
            EXPECT_EQ(box->width(), s->width());
            EXPECT_EQ(box->frameShape(), QFrame::NoFrame);
            EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            EXPECT_TRUE(box->isReadOnly());
            EXPECT_EQ(box->palette().color(QPalette::Base), kNavy);
            EXPECT_EQ(box->palette().color(QPalette::Text), kRed);
            EXPECT_EQ(box->font().pointSize(), page.pointSize);
            // The mask drops the vertical alignment flags, so only the horizontal part has to
            // equal centred.
            for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next())
                EXPECT_EQ(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            // Every line with words on it is in full view on a 1024-pixel screen.
            QTextBlock lastWords;
            // Ends with the last block that has visible words. Blank lines after it are left out,
            // so they may fall below the visible area.
            for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next())
                if (!b.text().trimmed().isEmpty()) lastWords = b;
            // The rectangle is in document coordinates. The bottom edge is taken as its top plus
            // the line height set in the block's format, which holds only for a block of one line;
            // that is why wrapping is checked first.
            const QRectF last = box->document()->documentLayout()->blockBoundingRect(lastWords);
            EXPECT_EQ(lastWords.layout()->lineCount(), 1) << "a line wraps";
            EXPECT_LE(last.top() + lastWords.blockFormat().lineHeight(), box->viewport()->height());
        }
    }
}

TEST_F(TutorialWindow, FirstPageNamesTheMakersWebAddressOnThePagesOwnBackground) {
    auto* heading = sheet(0)->findChild<QLabel*>(QStringLiteral("Heading"));
    ASSERT_NE(heading, nullptr);
    const QString lead = QStringLiteral("Support and F.A.Q.s available Online at ");
    EXPECT_TRUE(heading->text().startsWith(lead));
    // The address itself is not spelled out; more than four characters must follow the lead text.
    EXPECT_GT(heading->text().size(), lead.size() + 4);
    EXPECT_EQ(heading->palette().color(QPalette::Window), sheet(0)->palette().color(QPalette::Window));
}

TEST_F(TutorialWindow, LastPageInvitesToTheLargerEditionAndEndsWithTwoEmptyLines) {
    // Pages count from 0, so 17 is the last of the eighteen.
    auto* box = sheet(17)->findChild<QTextEdit*>(QStringLiteral("TextBox"));
    ASSERT_NE(box, nullptr);
    const QStringList lines = box->toPlainText().split(QLatin1Char('\n'));
    // split keeps empty parts, so the two empty lines at the end count: two fixed lines, four with
    // any words, and two empty make eight.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("Happy Peer to Peer Files Sharing"));
    EXPECT_EQ(lines[1], QStringLiteral("AND"));
    for (int i = 2; i < 6; ++i)
        EXPECT_FALSE(lines[i].trimmed().isEmpty()) << i;
    EXPECT_EQ(lines[6], QString());
    EXPECT_EQ(lines[7], QString());
}

TEST_F(TutorialWindow, ButtonsAreColouredBoldAndSized) {
    struct {
        const char* name;
        const char* caption;
        QColor colour;
    } const cases[] = {{"BackButton", "Back", kRed},
                       {"NextButton", "Next", QColor(0, 128, 0)},
                       {"ExitButton", "Exit", kRed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPushButton* b = button(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), QLatin1String(c.caption));
        EXPECT_EQ(b->size(), QSize(100, 40));
        EXPECT_EQ(b->y(), 8);
        EXPECT_TRUE(b->font().bold());
        EXPECT_EQ(b->font().pointSize(), 16);
        // The face, away from the caption, has the button's colour.
        const QImage face = b->grab().toImage();
        // On a face of 100 by 40 this point is near the left edge at half height, clear of the
        // short caption in the middle.
        EXPECT_EQ(face.pixelColor(8, 20), c.colour);
    }
}

// Left edges: half the outer width, rounded with halves to the even neighbour, minus 250,
// minus 50 and plus 150.
struct Placement {
    // The outer width, window frame included. For 1025, half is 512.5, which rounds to the even
    // 512 and gives 262, 462 and 662; for 1027, half is 513.5, which rounds to 514 and gives 264,
    // 464 and 664.
    int width;
    int back, next, exit;
};

// Joins the window fixture with a parameter, so SetUp opens a fresh window for each width.
class ButtonPlacement : public TutorialWindow, public ::testing::WithParamInterface<Placement> {
protected:
    // What the frame adds to the width: the outer width is what counts.
    int frameExtra() const { return window->frameGeometry().width() - window->width(); }
};

TEST_P(ButtonPlacement, FollowsEveryResize) {
    const Placement& p = GetParam();
    // resize sets the inner size, so the frame's share is taken off to reach the wanted outer
    // width. The assertion below stops the test if the window did not take that width, since the
    // expected positions would then mean nothing.
    window->resize(p.width - frameExtra(), 700);
    QApplication::processEvents();
    ASSERT_EQ(window->frameGeometry().width(), p.width);
    EXPECT_EQ(button("BackButton")->x(), p.back);
    EXPECT_EQ(button("NextButton")->x(), p.next);
    EXPECT_EQ(button("ExitButton")->x(), p.exit);
    EXPECT_EQ(button("NextButton")->y(), 8);
}

TEST_P(ButtonPlacement, IsSetWhenTheWindowIsShown) {
    const Placement& p = GetParam();
    window->hide();
    window->resize(p.width - frameExtra(), 700);
    QApplication::processEvents();
    // Moving the buttons to the left edge while the window is hidden removes the positions they
    // had, so the right ones afterwards must have been set during showing.
    for (const char* name : {"BackButton", "NextButton", "ExitButton"})
        button(name)->move(0, 8);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(button("BackButton")->x(), p.back);
    EXPECT_EQ(button("NextButton")->x(), p.next);
    EXPECT_EQ(button("ExitButton")->x(), p.exit);
    // The frame was measured on a hidden window, so the outer width is confirmed once it is shown
    // again.
    EXPECT_EQ(window->frameGeometry().width(), p.width);
}

INSTANTIATE_TEST_SUITE_P(Widths, ButtonPlacement,
                         ::testing::Values(Placement{1024, 262, 462, 662}, Placement{1025, 262, 462, 662},
                                           Placement{1026, 263, 463, 663}, Placement{1027, 264, 464, 664},
                                           Placement{725, 112, 312, 512}, Placement{801, 150, 350, 550}),
                         [](const ::testing::TestParamInfo<Placement>& info) {
                             // The width becomes the test's name, so each width may appear only
                             // once in the list above.
                             return std::to_string(info.param.width);
                         });

// The table rules out simpler rounding: plain integer division would turn 3 into 1 instead of 2,
// and rounding halves up would turn 5 into 3 instead of 2.
TEST(HalfRoundedToEven, RoundsHalvesToTheEvenNeighbour) {
    const int cases[][2] = {{0, 0}, {1, 0},      {2, 1},      {3, 2},     {5, 2},
                            {7, 4}, {1024, 512}, {1025, 512}, {1027, 514}};
    for (const auto& c : cases)
        EXPECT_EQ(halfRoundedToEven(c[0]), c[1]) << c[0];
}

TEST_F(TutorialWindow, NextShowsEachFollowingPageAndClosesOnTheLast) {
    // Seventeen clicks lead from page 0 to page 17; the eighteenth, after the loop, has no page
    // left to show and closes the window.
    for (int i = 1; i < 18; ++i) {
        click("NextButton");
        ASSERT_EQ(window->activePageIndex(), i);
        EXPECT_EQ(visibleSheet(), sheet(i));
        EXPECT_TRUE(window->isVisible());
    }
    click("NextButton");
    EXPECT_FALSE(window->isVisible());
}

TEST_F(TutorialWindow, BackShowsThePreviousPage) {
    goToPage(9);
    click("BackButton");
    EXPECT_EQ(window->activePageIndex(), 8);
    EXPECT_EQ(visibleSheet(), sheet(8));
    goToPage(17);
    click("BackButton");
    EXPECT_EQ(window->activePageIndex(), 16);
}

// Index -1 means that no page is active. A second Back must stay at -1 and not count further down,
// or the next click on Next would not reach page 0.
TEST_F(TutorialWindow, BackOnTheFirstPageShowsNoPageAndNextThenShowsTheFirst) {
    click("BackButton");
    EXPECT_EQ(window->activePageIndex(), -1);
    EXPECT_EQ(visibleSheet(), nullptr);
    // The stack itself must stay visible; otherwise the missing page above could simply come from
    // a hidden parent.
    EXPECT_TRUE(window->pageControl()->isVisible());
    EXPECT_TRUE(window->isVisible());
    click("BackButton");
    EXPECT_EQ(window->activePageIndex(), -1);
    EXPECT_EQ(visibleSheet(), nullptr);
    click("NextButton");
    EXPECT_EQ(window->activePageIndex(), 0);
    EXPECT_EQ(visibleSheet(), sheet(0));
    click("NextButton");
    EXPECT_EQ(window->activePageIndex(), 1);
}

TEST_F(TutorialWindow, ExitClosesFromAnyPage) {
    for (int page : {0, 8, 17, -1}) {
        SCOPED_TRACE(page);
        // Each Exit closes the window, so every round needs a new one. The -1 case covers leaving
        // while no page is shown.
        open();
        goToPage(page);
        click("ExitButton");
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(TutorialWindow, PicturesAreCentredAtTheirOwnSize) {
    for (int i = 0; i < 18; ++i) {
        const ExpectedPage& page = expectedPages()[static_cast<size_t>(i)];
        SCOPED_TRACE(page.name);
        goToPage(i);
        auto* picture = sheet(i)->findChild<QLabel*>(QStringLiteral("Picture"));
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(picture->pixmap().size(), page.picture);
        // The picture takes the page below the text.
        EXPECT_EQ(picture->geometry().bottom(), sheet(i)->height() - 1);
        EXPECT_EQ(picture->width(), sheet(i)->width());

        QFile file(QStringLiteral(":/tutorial/%1.jpg").arg(QLatin1String(page.name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Both images are brought to the same 32-bit format so that their pixel values can be
        // compared directly.
        const QImage original = decodeJpeg(file.readAll()).convertToFormat(QImage::Format_RGB32);
        const QImage shown = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Pixels of the picture appear unscaled, in the middle (give or take the rounding of
        // an odd difference); the picture is cut at the edges when the page is smaller.
        auto samplesMatchAt = [&](QPoint offset) {
            // Compares a sparse grid of points, moved by the offset from picture to label
            // coordinates. A 300 by 200 picture gives 8 columns and 6 rows, 48 samples. Points cut
            // off by the label are skipped, and more than 20 must remain, so an offset that leaves
            // hardly any overlap cannot count as a match.
            int compared = 0;
            for (int y = 3; y < original.height(); y += 37)
                for (int x = 3; x < original.width(); x += 41) {
                    const QPoint at = QPoint(x, y) + offset;
                    if (!shown.rect().contains(at)) continue;
                    if (shown.pixel(at) != original.pixel(x, y)) return false;
                    ++compared;
                }
            return compared > 20;
        };
        const int dx = shown.width() - original.width();
        const int dy = shown.height() - original.height();
        // This value stands for not found and is replaced only when a candidate matches.
        QPoint offset(-1000, -1000);
        // With an odd difference the middle is ambiguous: 7 spare pixels allow an offset of 3 or
        // 4, and both are tried. An even difference gives the same value twice.
        for (int x : {dx / 2, (dx + 1) / 2})
            for (int y : {dy / 2, (dy + 1) / 2})
                if (samplesMatchAt(QPoint(x, y))) offset = QPoint(x, y);
        ASSERT_NE(offset, QPoint(-1000, -1000)) << "picture not found unscaled in the middle";
        if (offset.x() > 1) { // the page's own colour beside the picture
            // Samples halfway between the label's left edge and the picture.
            EXPECT_EQ(shown.pixelColor(offset.x() / 2, shown.height() / 2),
                      sheet(i)->palette().color(QPalette::Window));
        }
    }
}

TEST_F(TutorialWindow, DamagedPicturesLeaveTheirPagesEmptyAndTheProgramRunning) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const ExpectedPage& page : expectedPages()) {
        const QString name = QLatin1String(page.name) + QStringLiteral(".jpg");
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/tutorial/") + name, folder.filePath(name)));
        // Files copied out of Qt's resources keep their read-only permission, so without this the
        // rewriting below could not open them.
        QFile::setPermissions(folder.filePath(name), QFile::ReadOwner | QFile::WriteOwner);
    }
    // The assertion leaves only this lambda, not the test that calls it.
    auto rewrite = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder.filePath(QLatin1String(name) + QStringLiteral(".jpg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    QFile whole(folder.filePath(QStringLiteral("TabSheet3.jpg")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray good = whole.readAll();
    // The file is closed before the same path is opened again for writing.
    whole.close();
    rewrite("TabSheet3", good.left(good.size() / 3));                // truncated
    rewrite("TabSheet4", QByteArray(4096, '\xA5'));                  // garbage
    QFile::remove(folder.filePath(QStringLiteral("TabSheet5.jpg"))); // missing

    // Opens a second window on the prepared folder, in place of the one SetUp made from the
    // built-in pictures.
    open(folder.path());
    const QStringList damaged = {QStringLiteral("TabSheet3"), QStringLiteral("TabSheet4"),
                                 QStringLiteral("TabSheet5")};
    for (int i = 0; i < 18; ++i) {
        goToPage(i);
        QWidget* s = sheet(i);
        SCOPED_TRACE(s->objectName().toStdString());
        auto* picture = s->findChild<QLabel*>(QStringLiteral("Picture"));
        ASSERT_NE(picture, nullptr);
        // Pages with intact files must still have their pictures, so one bad file may not affect
        // the others.
        if (!damaged.contains(s->objectName())) {
            EXPECT_FALSE(picture->pixmap().isNull());
            continue;
        }
        EXPECT_TRUE(picture->pixmap().isNull());
        // The page shows its text over an empty area.
        EXPECT_EQ(visibleSheet(), s);
        EXPECT_FALSE(s->findChild<QTextEdit*>()->toPlainText().isEmpty());
        const QImage shown = picture->grab().toImage();
        const QColor background = s->palette().color(QPalette::Window);
        // A grid over the whole label must show nothing but the page's colour, so a partly decoded
        // picture fails too. ASSERT stops at the first wrong point instead of reporting each one.
        for (int y = 0; y < shown.height(); y += 23)
            for (int x = 0; x < shown.width(); x += 29)
                ASSERT_EQ(shown.pixelColor(x, y), background) << x << "," << y;
    }
    // Paging with the buttons must still work after the damaged files were met.
    goToPage(2);
    click("NextButton");
    EXPECT_EQ(window->activePageIndex(), 3);
    EXPECT_TRUE(window->isVisible());
}
