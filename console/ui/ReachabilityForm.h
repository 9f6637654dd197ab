#pragma once

#include "core/ReachabilityCheck.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Can my friend reach me?": runs the reachability check and answers the question in large
// letters ("Yes — …", "No — …", "Can't tell — …"), says what to do next below it, and lists the
// findings for those who want them, until the user closes the window.
class ReachabilityForm : public QWidget {
    Q_OBJECT
public:
    explicit ReachabilityForm(QWidget* parent = nullptr);

    static QString Title() { return QStringLiteral("Can my friend reach me?"); }
    static QString CheckingText() {
        return QStringLiteral("Checking... (this takes at most about %1 seconds)")
            .arg((ReachabilityCheck::kPageTimeoutMs + ReachabilityCheck::kConnectTimeoutMs) / 1000);
    }

    QLabel* VerdictLabel;       // the answer, large
    QLabel* NextStepLabel;      // what to do next
    QLabel* Heading;            // above the details
    QPlainTextEdit* ReportMemo; // the details, one finding per line
    QPushButton* CloseButton;

    // Shows the checking notice, then the findings once the check with `known` has run. A check
    // still running is abandoned.
    void Run(const Reachability::Facts& known);
    // Shows the checking notice while the router is still being asked.
    void ShowChecking();
    void ShowFindings(const Reachability::Findings& findings);
    // True from Run() until its findings are shown.
    bool Checking() const { return check_ != nullptr; }

signals:
    void reportShown();

private:
    ReachabilityCheck* check_ = nullptr;
};
