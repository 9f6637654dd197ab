// The main window's encryption: the "Encryption" window with its settings, the one line at the
// foot of the main window that says whether connections are encrypted (and why not), and the
// settings ServerEncryption reads from those controls.
#include "ui/FtpServerForm.h"

#include "core/ConsoleCore.h"
#include "core/EncryptionPolicy.h"
#include "ui/ClickLabel.h"
#include "ui/EncryptionForm.h"
#include "ui/RadioGroup.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QVBoxLayout>

EncryptionSettings TFtpServerForm::EncryptionFromControls() {
    EncryptionSettings settings;
    settings.mode = [this] {
        const int index = EncryptionForm1 ? EncryptionForm1->EncryptionGroup->ItemIndex() : 0;
        EncryptionMode mode = EncryptionMode::Automatic;
        EncryptionPolicy::ParseMode(EncryptionPolicy::ModeNames().value(index), mode);
        return mode;
    };
    settings.certificateFile = [this] {
        return EncryptionForm1 ? EncryptionForm1->CertificateEdit->text().trimmed() : QString();
    };
    settings.keyFile = [this] {
        return EncryptionForm1 ? EncryptionForm1->KeyEdit->text().trimmed() : QString();
    };
    settings.names = [this] {
        QStringList names = IPmemo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        names.prepend(IPLabel->text());
        return names << QStringLiteral("localhost");
    };
    return settings;
}

void TFtpServerForm::CreateEncryption() {
    EncryptionForm1 = new EncryptionForm(this);
    EncryptionForm1->hide();
    EncryptionLabel = new QLabel(this);
    EncryptionLabel->setObjectName(QStringLiteral("EncryptionLabel"));
    EncryptionLabel->setTextFormat(Qt::PlainText);
    // Two lines at the foot: encryption, and the certificate in force.
    auto* foot = new QWidget(this);
    auto* lines = new QVBoxLayout(foot);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addWidget(EncryptionLabel);
    CertificateLabel = new QLabel(foot);
    CertificateLabel->setObjectName(QStringLiteral("CertificateLabel"));
    CertificateLabel->setTextFormat(Qt::PlainText);
    CertificateLabel->setWordWrap(true);
    lines->addWidget(CertificateLabel);
    statusBar()->addWidget(foot, 1);
    statusBar()->setSizeGripEnabled(false);
    Encryption1 = Configure->addAction(QStringLiteral("&Encryption"));
    Encryption1->setObjectName(QStringLiteral("Encryption1"));
    connect(Encryption1, &QAction::triggered, this, [this] {
        ShowEncryption();
        EncryptionForm1->show();
        EncryptionForm1->raise();
    });
    // A new file applies to the next handshake; a new mode to the next decision.
    connect(EncryptionForm1, &EncryptionForm::Changed, this, [this] {
        Core().encryption().Refresh();
        ShowEncryption();
    });
    CreateCertificateAutomation();
    Core().encryption().Refresh();
    ShowEncryption();
}

void TFtpServerForm::ShowEncryption() {
    ServerEncryption& encryption = Core().encryption();
    const QString status = encryption.statusLine();
    EncryptionLabel->setText(status);
    EncryptionLabel->setToolTip(encryption.fingerprintLine());
    const QString certificate = CertificateLineText();
    CertificateLabel->setText(certificate);
    CertificateLabel->setToolTip(encryption.fingerprintLine());
    EncryptionForm1->ShowState(status, encryption.fingerprintLine(), certificate);
}
