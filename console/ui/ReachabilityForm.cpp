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
    resize(520, 340);

    VerdictLabel = new QLabel(this);
    VerdictLabel->setObjectName(QStringLiteral("VerdictLabel"));
    VerdictLabel->setFont(FormLook::FormFont(14, true));
    VerdictLabel->setWordWrap(true);
    VerdictLabel->setTextFormat(Qt::PlainText);

    NextStepLabel = new QLabel(this);
    NextStepLabel->setObjectName(QStringLiteral("NextStepLabel"));
    NextStepLabel->setFont(FormLook::FormFont(9, false));
    NextStepLabel->setWordWrap(true);
    NextStepLabel->setTextFormat(Qt::PlainText);
    NextStepLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Heading = new QLabel(QStringLiteral("Details:"), this);
    Heading->setObjectName(QStringLiteral("Heading"));
    Heading->setFont(FormLook::FormFont(8, true));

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
    layout->addWidget(VerdictLabel);
    layout->addWidget(NextStepLabel);
    layout->addWidget(Heading);
    layout->addWidget(ReportMemo, 1);
    layout->addWidget(CloseButton, 0, Qt::AlignHCenter);
}

void ReachabilityForm::Run(const Reachability::Facts& known) {
    delete check_; // its answer would describe an older state
    check_ = new ReachabilityCheck(this);
    connect(check_, &ReachabilityCheck::finished, this,
            [this, check = check_](const Reachability::Findings& findings) {
                if (check != check_) return;
                check_ = nullptr;
                check->deleteLater();
                ShowFindings(findings);
            });
    ShowChecking();
    check_->Run(known);
}

void ReachabilityForm::ShowChecking() {
    VerdictLabel->setText(CheckingText());
    NextStepLabel->clear();
    ReportMemo->clear();
}

void ReachabilityForm::ShowFindings(const Reachability::Findings& findings) {
    VerdictLabel->setText(findings.answer);
    NextStepLabel->setText(findings.nextStep);
    ReportMemo->setPlainText(findings.details.join(u'\n'));
    emit reportShown();
}
