/*
 * Runs one reachability check at a time and shows its report in a read-only memo. Check points to
 * the running check and is null otherwise, which is what Checking() reports.
 */
#include "ui/ReachabilityForm.h"

#include "ui/Colours.h"
#include "ui/FormLook.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ReachabilityForm::ReachabilityForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("ReachabilityForm"));
    setWindowTitle(Title());
    setFont(FormLook::FormFont());
    FormLook::SetBackground(this, Colours::SkyBlue());
    resize(520, 300);

    Heading = new QLabel(
        QStringLiteral("What this computer can find out about how a friend reaches the server:"), this);
    Heading->setObjectName(QStringLiteral("Heading"));
    Heading->setFont(FormLook::FormFont(8, true));
    Heading->setWordWrap(true);

    ReportMemo = new QPlainTextEdit(this);
    ReportMemo->setObjectName(QStringLiteral("ReportMemo"));
    ReportMemo->setReadOnly(true);
    ReportMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FormLook::SetBaseColour(ReportMemo, Colours::White());

    CloseButton = FormLook::GlyphButton(QStyle::SP_DialogCloseButton, QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setFixedSize(89, 33);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(Heading);
    layout->addWidget(ReportMemo, 1);
    layout->addWidget(CloseButton, 0, Qt::AlignHCenter);
}

void ReachabilityForm::Run(const Reachability::Facts& known) {
    delete Check; // its answer would describe an older state
    Check = new ReachabilityCheck(this);
    // Connected before the check starts, so even an immediate answer would be received.
    connect(Check, &ReachabilityCheck::finished, this, [this, check = Check](const QStringList& report) {
        // Only the current check may replace the text.
        if (check != Check) return;
        // Cleared before the report is shown, so a reportShown() listener sees Checking() as false
        // and may call Run() again. The check is still emitting its signal here, hence
        // deleteLater() instead of delete.
        Check = nullptr;
        check->deleteLater();
        ShowReport(report);
    });
    ReportMemo->setPlainText(CheckingText());
    Check->Run(known);
}

// Calling this directly does not stop a running check, whose findings will later replace these
// lines.
void ReachabilityForm::ShowReport(const QStringList& lines) {
    ReportMemo->setPlainText(lines.join(u'\n'));
    emit reportShown();
}
