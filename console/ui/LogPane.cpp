#include "ui/LogPane.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Lines taken in per turn of an otherwise idle event loop: a few tens of microseconds.
constexpr qsizetype kLinesPerTurn = 16;

} // namespace

LogPane::LogPane(QPlainTextEdit* pane) : QObject(pane), pane_(pane) {
    // In a running event loop a zero timer yields to socket and posted events that wait.
    idle_.setInterval(0);
    connect(&idle_, &QTimer::timeout, this, &LogPane::feed);
}

void LogPane::append(const QStringList& lines) {
    flush();
    if (lines.isEmpty()) return;
    pending_ = lines;
    next_ = 0;
    // Whether the pane shows its end is read before any line goes in: a resize while the lines
    // go in may update the scroll bar's range to part of them.
    const QScrollBar* bar = pane_->verticalScrollBar();
    followEnd_ = bar->value() == bar->maximum();
    startValue_ = bar->value();
    idle_.start();
}

void LogPane::flush() {
    if (pendingCount() == 0) return;
    insert(pendingCount());
    finishBatch();
}

void LogPane::discardPending() {
    idle_.stop();
    pending_.clear();
    next_ = 0;
}

void LogPane::feed() {
    insert(std::min(kLinesPerTurn, pendingCount()));
    if (pendingCount() == 0) finishBatch();
}

void LogPane::insert(qsizetype count) {
    if (count <= 0) return;
    QTextDocument* document = pane_->document();
    // The pane's scroll bars and drawing are brought up to date once, when the batch is in:
    // while the document layout's signals are blocked, taking in lines lays out none of them.
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    const bool wasBlocked = layout->blockSignals(true);
    QTextCursor end(document);
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    if (!document->isEmpty()) end.insertBlock();
    end.insertText(pending_.sliced(next_, count).join(QLatin1Char('\n')));
    end.endEditBlock();
    layout->blockSignals(wasBlocked);
    next_ += count;
}

void LogPane::finishBatch() {
    idle_.stop();
    pending_.clear();
    next_ = 0;

    QScrollBar* bar = pane_->verticalScrollBar();
    // The pane follows its end unless it did not show the end, or the user moved it meanwhile.
    const bool followEnd = followEnd_ && bar->value() == startValue_;
    // A viewport that draws lays out the lines it scrolls over to measure the scroll (a few
    // dozen per scroll); with drawing off it only takes its new top line, and draws once when
    // drawing resumes.
    QWidget* viewport = pane_->viewport();
    const bool drawing = viewport->updatesEnabled();
    viewport->setUpdatesEnabled(false);
    QAbstractTextDocumentLayout* layout = pane_->document()->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize()); // the scroll bars' new ranges
    if (followEnd) bar->setValue(bar->maximum());
    viewport->setUpdatesEnabled(drawing);
    viewport->update();
}
