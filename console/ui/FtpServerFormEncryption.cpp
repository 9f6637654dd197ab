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
    statusBar()->addWidget(EncryptionLabel, 1);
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
    Core().encryption().Refresh();
    ShowEncryption();
}

void TFtpServerForm::ShowEncryption() {
    ServerEncryption& encryption = Core().encryption();
    const QString status = encryption.statusLine();
    EncryptionLabel->setText(status);
    EncryptionLabel->setToolTip(encryption.fingerprintLine());
    EncryptionForm1->ShowState(status, encryption.fingerprintLine());
}
