// The log pane's feeder and the user count's redraw throttle, on a pane and a label of their own.
#include "ui/LogPane.h"
#include "ui/RedrawThrottle.h"

#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

QStringList numbered(int first, int count) {
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines << QStringLiteral("14 Dec 2026 19:41:11< friend@127.0.0.1 line %1").arg(i);
    return lines;
}

// Tests hand lines to the feeder, let the event loop run with fed() or single calls of
// processEvents(), then compare the pane's text with the lines that numbered() makes again.
class LogPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without wrapping, a line takes one row however narrow the pane is. The pane is small so
        // that a few hundred lines are enough to make it scroll, and it is on screen before the
        // feeder is made.
        pane.setLineWrapMode(QPlainTextEdit::NoWrap);
        pane.resize(400, 200);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        feeder = new LogPane(&pane);
    }

    // Lets the event loop feed everything handed over.
    bool fed() {
        // The time limit turns a feeder that gets stuck into a failed test instead of an endless
        // loop. The result is read from the queue, not from the clock, so lines that finish just
        // at the limit still count as fed.
        const QDeadlineTimer deadline(10000);
        while (feeder->pendingCount() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents();
        return feeder->pendingCount() == 0;
    }

    // An empty pane gives a list with one empty string, not an empty list.
    QStringList paneLines() const { return pane.toPlainText().split(QLatin1Char('\n')); }

    QPlainTextEdit pane;
    LogPane* feeder = nullptr;
};

TEST_F(LogPaneTest, EveryLineArrivesInOrderAsALineOfItsOwn) {
    struct Case {
        const char* what;
        std::vector<int> handOvers; // lines per hand-over
        bool waitBetween;           // the event loop feeds between hand-overs
    };
    const Case cases[] = {
        {"one line", {1}, true},
        {"a busy hand-over, fed a few at a time", {1000}, true},
        {"hand-overs fed in full each", {3, 40, 1}, true},
        {"a hand-over arriving while the last is still being fed", {500, 500, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane.clear();
        QStringList all;
        for (int count : c.handOvers) {
            // Numbers go on from the lines handed over so far: for {3, 40, 1} the calls are
            // numbered(0, 3), numbered(3, 40) and numbered(43, 1), so the 44 lines all differ.
            const QStringList lines = numbered(static_cast<int>(all.size()), count);
            all << lines;
            feeder->append(lines);
            if (c.waitBetween) {
                ASSERT_TRUE(fed());
            }
        }
        ASSERT_TRUE(fed());
        EXPECT_EQ(paneLines(), all);
        // A cleared pane still holds one empty block. The count matches only if the first line
        // fills that block and no empty one is left at the end.
        EXPECT_EQ(pane.blockCount(), all.size());
    }
}

TEST_F(LogPaneTest, ALongHandOverGoesInAFewLinesPerTurn) {
    feeder->append(numbered(0, 1000));
    EXPECT_EQ(feeder->pendingCount(), 1000) << "nothing is taken in before the event loop runs";
    QCoreApplication::processEvents();
    EXPECT_GT(feeder->pendingCount(), 0) << "one turn takes in a few lines, not the whole hand-over";
    EXPECT_LT(feeder->pendingCount(), 1000);
    // flush() takes in the rest within the call: no events are processed between it and the
    // checks.
    feeder->flush();
    EXPECT_EQ(feeder->pendingCount(), 0);
    EXPECT_EQ(paneLines(), numbered(0, 1000));
}

TEST_F(LogPaneTest, FollowsTheEndOnlyWhenItShowedTheEnd) {
    feeder->append(numbered(0, 300));
    ASSERT_TRUE(fed());
    QScrollBar* bar = pane.verticalScrollBar();
    // Without a range to scroll, value and maximum would both be 0 and the comparisons below would
    // hold whatever the feeder did.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "an empty pane follows its lines";

    feeder->append(numbered(300, 300));
    ASSERT_TRUE(fed());
    EXPECT_EQ(bar->value(), bar->maximum());

    // The user scrolls up to read: new lines leave the view where it is.
    bar->setValue(10);
    const int before = bar->maximum();
    feeder->append(numbered(600, 300));
    ASSERT_TRUE(fed());
    EXPECT_EQ(bar->value(), 10);
    EXPECT_GT(bar->maximum(), before) << "the scroll bar still reaches the new lines";

    // Back at the end, the pane follows again.
    bar->setValue(bar->maximum());
    feeder->append(numbered(900, 5));
    ASSERT_TRUE(fed());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(pane.cursorForPosition(QPoint(5, pane.viewport()->height() - 5)).block().text(),
              numbered(904, 1).first())
        << "the last line is in view";
}

TEST_F(LogPaneTest, LinesThatScrollPastUnseenAreNotLaidOut) {
    feeder->append(numbered(0, 5000));
    ASSERT_TRUE(fed());
    QCoreApplication::processEvents(); // the pane draws what is in view
    const QTextDocument* document = pane.document();
    // The pane began empty, so block numbers equal line numbers. The three samples lie far from
    // both the first and the last screenful; a layout with no lines is one that was not worked
    // out.
    for (int number : {1000, 2500, 4000})
        EXPECT_EQ(document->findBlockByNumber(number).layout()->lineCount(), 0) << "line " << number;
    const QTextBlock last = document->lastBlock();
    EXPECT_GT(last.layout()->lineCount(), 0) << "the lines in view are laid out";
}

TEST_F(LogPaneTest, DiscardedLinesNeverReachThePane) {
    feeder->append(numbered(0, 1000));
    // One turn leaves some lines in the pane and the rest waiting, so both places have to be
    // emptied: discardPending() for the queue, clear() for the pane.
    QCoreApplication::processEvents();
    feeder->discardPending();
    pane.clear();
    EXPECT_EQ(feeder->pendingCount(), 0);
    // Lines go in in order: a discarded line still on its way would come before the next hand-over.
    feeder->append(numbered(5, 2));
    ASSERT_TRUE(fed());
    EXPECT_EQ(paneLines(), numbered(5, 2)) << "only the next hand-over reaches the emptied pane";
}

TEST_F(LogPaneTest, ThePaneKeepsItsNewestLinesUpToItsCapacity) {
    pane.setMaximumBlockCount(100);
    feeder->append(numbered(0, 180));
    feeder->append(numbered(180, 70));
    ASSERT_TRUE(fed());
    EXPECT_EQ(pane.blockCount(), 100);
    // 180 + 70 lines are numbered 0 to 249, and the newest 100 of them are 150 to 249. The first
    // hand-over alone is already more than the pane holds.
    EXPECT_EQ(paneLines(), numbered(150, 100));
    QScrollBar* bar = pane.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(RedrawThrottleTest, HoldsTheRedrawOfQuickChangesButNotTheirContent) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("with 0 users"));
    // A limit that differs from the default 0, so that the check after release() can tell restored
    // limits from limits that were merely reset.
    label->setMinimumWidth(20);
    row->addWidget(label);
    // The stretch takes the spare width, so the label is only as wide as its text needs and has to
    // grow for a longer one.
    row->addStretch(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize size = label->size();
    // A long interval: the hold lasts until released below.
    RedrawThrottle throttle(label, 3600 * 1000);

    // aboutToChange() goes before each change of text: it decides whether that change is drawn or
    // held.
    throttle.aboutToChange();
    label->setText(QStringLiteral("with 1 user"));
    EXPECT_FALSE(throttle.holding()) << "the first change after a quiet spell is drawn as usual";
    EXPECT_TRUE(label->updatesEnabled());

    throttle.aboutToChange();
    label->setText(QStringLiteral("with 10 users"));
    EXPECT_TRUE(throttle.holding());
    EXPECT_EQ(label->text(), "with 10 users") << "the text is current at once";
    EXPECT_FALSE(label->updatesEnabled());
    EXPECT_EQ(label->minimumSize(), size) << "its neighbours are not laid out again meanwhile";
    EXPECT_EQ(label->maximumSize(), size);

    throttle.release();
    EXPECT_FALSE(throttle.holding());
    EXPECT_TRUE(label->updatesEnabled());
    EXPECT_EQ(label->minimumSize(), QSize(20, 0)) << "the label's own limits are back";
    EXPECT_EQ(label->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // The layout is worked out later by the event loop, so the new width has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->width() > size.width(); }, 5000))
        << "laid out again for its new text";
}

TEST(RedrawThrottleTest, AHeldRedrawComesWhenTheIntervalEnds) {
    QLabel label(QStringLiteral("with 0 users"));
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    RedrawThrottle throttle(&label, 50);
    // The 20 changes run without a return to the event loop. The wait below lets the interval end,
    // and the last text must be the one that is left.
    for (int i = 1; i <= 20; ++i) {
        throttle.aboutToChange();
        label.setText(QStringLiteral("with %1 users").arg(i));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !throttle.holding(); }, 10000));
    EXPECT_TRUE(label.updatesEnabled());
    EXPECT_EQ(label.text(), "with 20 users");
}

} // namespace
