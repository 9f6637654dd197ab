#include "ui/EncryptionForm.h"

#include "core/EncryptionPolicy.h"
#include "ui/Colours.h"
#include "ui/FormLook.h"
#include "ui/RadioGroup.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

EncryptionForm::EncryptionForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("EncryptionForm"));
    setWindowTitle(Title());
    setFont(FormLook::FormFont());
    FormLook::SetBackground(this, Colours::SkyBlue());
    resize(520, 300);

    EncryptionGroup = new RadioGroup(EncryptionPolicy::ModeNames(), this);
    EncryptionGroup->setObjectName(QStringLiteral("EncryptionGroup"));
    EncryptionGroup->setTitle(QStringLiteral("Encryption"));
    EncryptionGroup->SetItemIndex(0);

    auto* files = new QGridLayout;
    auto row = [&](int at, const QString& caption, QLineEdit*& edit, QPushButton*& button,
                   const char* editName, const char* buttonName) {
        files->addWidget(new QLabel(caption, this), at, 0);
        edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(editName));
        edit->setPlaceholderText(at == 0 ? QStringLiteral("none: the self-signed certificate")
                                         : QStringLiteral("in the certificate's file"));
        files->addWidget(edit, at, 1);
        button = new QPushButton(QStringLiteral("Choose..."), this);
        button->setObjectName(QLatin1String(buttonName));
        files->addWidget(button, at, 2);
        connect(edit, &QLineEdit::editingFinished, this, &EncryptionForm::Changed);
    };
    row(0, QStringLiteral("Your certificate"), CertificateEdit, CertificateButton, "CertificateEdit",
        "CertificateButton");
    row(1, QStringLiteral("Its key"), KeyEdit, KeyButton, "KeyEdit", "KeyButton");

    StatusText = new QLabel(this);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setWordWrap(true);
    StatusText->setTextFormat(Qt::PlainText);
    StatusText->setFont(FormLook::FormFont(9, true));
    FingerprintText = new QLabel(this);
    FingerprintText->setObjectName(QStringLiteral("FingerprintText"));
    FingerprintText->setWordWrap(true);
    FingerprintText->setTextFormat(Qt::PlainText);
    FingerprintText->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* column = new QVBoxLayout(this);
    column->addWidget(EncryptionGroup);
    column->addLayout(files);
    column->addWidget(StatusText);
    column->addWidget(FingerprintText);
    column->addStretch(1);

    connect(EncryptionGroup, &RadioGroup::Clicked, this, &EncryptionForm::Changed);
    connect(CertificateButton, &QPushButton::clicked, this,
            [this] { ChooseFile(CertificateEdit, QStringLiteral("Your certificate (PEM)")); });
    connect(KeyButton, &QPushButton::clicked, this,
            [this] { ChooseFile(KeyEdit, QStringLiteral("The certificate's private key (PEM)")); });
}

void EncryptionForm::ShowState(const QString& statusLine, const QString& fingerprintLine) {
    StatusText->setText(statusLine);
    FingerprintText->setText(fingerprintLine);
}

void EncryptionForm::ChooseFile(QLineEdit* edit, const QString& caption) {
    const QString file = QFileDialog::getOpenFileName(
        this, caption, edit->text(), QStringLiteral("PEM files (*.pem *.crt *.key);;All files (*)"));
    if (file.isEmpty()) return;
    edit->setText(file);
    emit Changed();
}
