#pragma once

#include "core/ReachabilityCheck.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Can my friend reach me?": runs the reachability check and shows its findings, one line each,
// until the user closes the window.
class ReachabilityForm : public QWidget {
    Q_OBJECT
public:
    explicit ReachabilityForm(QWidget* parent = nullptr);

    static QString Title() { return QStringLiteral("Can my friend reach me?"); }
    static QString CheckingText() {
        return QStringLiteral("Checking... (this takes at most about %1 seconds)")
            .arg((ReachabilityCheck::kPageTimeoutMs + ReachabilityCheck::kConnectTimeoutMs) / 1000);
    }

    QLabel* Heading;
    QPlainTextEdit* ReportMemo; // the findings, one per line
    QPushButton* CloseButton;

    // Shows the checking notice, then the findings once the check with `known` has run. A check
    // still running is abandoned.
    void Run(const Reachability::Facts& known);
    // Shows `lines` as the findings.
    void ShowReport(const QStringList& lines);
    // True from Run() until its findings are shown.
    bool Checking() const { return Check != nullptr; }

signals:
    void reportShown();

private:
    ReachabilityCheck* Check = nullptr;
};
