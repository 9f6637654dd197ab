#include "ui/LogPane.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

void LogPane::append(QPlainTextEdit* pane, const QStringList& lines) {
    if (lines.isEmpty()) return;
    QScrollBar* bar = pane->verticalScrollBar();
    const bool followEnd = bar->value() == bar->maximum();

    // While the viewport does not draw, scrolling it moves its top line without measuring every
    // line between the old top and the new one (which would lay out, and so shape, each line
    // that scrolls past unseen). The pane is redrawn once when drawing resumes.
    QWidget* viewport = pane->viewport();
    const bool drawing = viewport->updatesEnabled();
    viewport->setUpdatesEnabled(false);

    QTextDocument* document = pane->document();
    QTextCursor end(document);
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    if (!document->isEmpty()) end.insertBlock();
    end.insertText(lines.join(QLatin1Char('\n')));
    end.endEditBlock();

    if (followEnd) bar->setValue(bar->maximum());
    viewport->setUpdatesEnabled(drawing);
}
