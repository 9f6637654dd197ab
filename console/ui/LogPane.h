// Appends the activity log's lines to the log pane. A busy server hands over thousands of lines
// at a time; only the lines that end up in view are laid out, and the pane follows the end only
// when it showed the end before.
#pragma once

#include <QStringList>

class QPlainTextEdit;

namespace LogPane {

// Adds LINES (oldest first) at the end of PANE, each as a line of its own.
void append(QPlainTextEdit* pane, const QStringList& lines);

} // namespace LogPane
