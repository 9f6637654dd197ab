/*
 * Builds the window in which the encryption settings are edited, its widgets holding the values.
 * The constructor lays out one column: modes, file rows, the automatic certificate's part from
 * CreateAutomatic, then three text labels. User input leaves through two signals, Changed for the
 * mode and files and AutomaticChanged for the switch and the authority. Before AutomaticChanged
 * goes out, ShowDirectory brings the enabled boxes and the problem text up to date, so receivers
 * find the window consistent. Results come back through ShowState, which writes the labels and
 * emits nothing.
 */
#include "ui/EncryptionForm.h"

#include "core/AutomaticCertificate.h"
#include "core/EncryptionPolicy.h"
#include "ui/Colours.h"
#include "ui/FormLook.h"
#include "ui/RadioGroup.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Qt::Window gives the form a frame of its own even when it has a parent; the parent still owns
// and deletes it.
EncryptionForm::EncryptionForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("EncryptionForm"));
    setWindowTitle(Title());
    setFont(FormLook::FormFont());
    FormLook::SetBackground(this, Colours::SkyBlue());
    resize(560, 520);

    EncryptionGroup = new RadioGroup(EncryptionPolicy::ModeNames(), this);
    EncryptionGroup->setObjectName(QStringLiteral("EncryptionGroup"));
    EncryptionGroup->setTitle(QStringLiteral("Encryption"));
    EncryptionGroup->SetItemIndex(0);

    auto* files = new QGridLayout;
    // Adds one line of caption, edit box and button to the grid. The edit and button come in as
    // references to pointers, so the calls below fill the members themselves; until then those
    // members are unset.
    auto row = [&](int at, const QString& caption, QLineEdit*& edit, QPushButton*& button,
                   const char* editName, const char* buttonName) {
        files->addWidget(new QLabel(caption, this), at, 0);
        edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(editName));
        // Row 0 is the certificate, the other row its key: the grey text tells what leaving that
        // box empty means.
        edit->setPlaceholderText(at == 0 ? QStringLiteral("none: the self-signed certificate")
                                         : QStringLiteral("in the certificate's file"));
        files->addWidget(edit, at, 1);
        button = new QPushButton(QStringLiteral("Choose..."), this);
        button->setObjectName(QLatin1String(buttonName));
        files->addWidget(button, at, 2);
        // editingFinished comes on Return or when the box loses focus, not at each key, so a
        // half-typed path is not reported.
        connect(edit, &QLineEdit::editingFinished, this, &EncryptionForm::Changed);
    };
    row(0, QStringLiteral("Your certificate"), CertificateEdit, CertificateButton, "CertificateEdit",
        "CertificateButton");
    row(1, QStringLiteral("Its key"), KeyEdit, KeyButton, "KeyEdit", "KeyButton");

    StatusText = new QLabel(this);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setWordWrap(true);
    // Plain text keeps Qt from reading characters such as "<" in a passed-in line as markup.
    StatusText->setTextFormat(Qt::PlainText);
    StatusText->setFont(FormLook::FormFont(9, true));
    CertificateText = new QLabel(this);
    CertificateText->setObjectName(QStringLiteral("CertificateText"));
    CertificateText->setWordWrap(true);
    CertificateText->setTextFormat(Qt::PlainText);
    FingerprintText = new QLabel(this);
    FingerprintText->setObjectName(QStringLiteral("FingerprintText"));
    FingerprintText->setWordWrap(true);
    FingerprintText->setTextFormat(Qt::PlainText);
    FingerprintText->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* column = new QVBoxLayout(this);
    column->addWidget(EncryptionGroup);
    column->addLayout(files);
    // The place of this call decides the place on screen: the method appends to the column, so its
    // widgets land between the file rows and the status text.
    CreateAutomatic(column);
    column->addWidget(StatusText);
    column->addWidget(CertificateText);
    column->addWidget(FingerprintText);
    column->addStretch(1);

    connect(EncryptionGroup, &RadioGroup::Clicked, this, &EncryptionForm::Changed);
    connect(CertificateButton, &QPushButton::clicked, this,
            [this] { ChooseFile(CertificateEdit, QStringLiteral("Your certificate (PEM)")); });
    connect(KeyButton, &QPushButton::clicked, this,
            [this] { ChooseFile(KeyEdit, QStringLiteral("The certificate's private key (PEM)")); });
}

void EncryptionForm::CreateAutomatic(QVBoxLayout* column) {
    AutomaticBox =
        new QCheckBox(QStringLiteral("Get a certificate every program trusts, automatically"), this);
    AutomaticBox->setObjectName(QStringLiteral("AutomaticBox"));
    // Set before toggled is connected below, so building the form emits no AutomaticChanged.
    AutomaticBox->setChecked(true);
    TransparencyNote = new QLabel(
        QStringLiteral("A public authority gives this computer's Internet address a certificate that "
                       "friends' programs trust without a warning. Every such certificate is published in "
                       "public lists that anyone can read, so this computer's address is then public there."),
        this);
    TransparencyNote->setObjectName(QStringLiteral("TransparencyNote"));
    TransparencyNote->setWordWrap(true);
    TransparencyNote->setTextFormat(Qt::PlainText);
    auto* beside = new QHBoxLayout;
    beside->addWidget(AutomaticBox, 0, Qt::AlignTop);
    beside->addWidget(TransparencyNote, 1);
    column->addLayout(beside);

    // The captions must stay in the order of enum Directory, because ItemIndex() is compared with
    // its values: 0 is Production, 1 Staging, 2 Custom.
    DirectoryGroup = new RadioGroup({QStringLiteral("The public authority"),
                                     QStringLiteral("Its trial service (certificates nobody trusts)"),
                                     QStringLiteral("Another authority at this address:")},
                                    this);
    DirectoryGroup->setObjectName(QStringLiteral("DirectoryGroup"));
    DirectoryGroup->setTitle(QStringLiteral("Certificate authority"));
    DirectoryGroup->SetItemIndex(Production);
    auto* other = new QGridLayout;
    DirectoryEdit = new QLineEdit(this);
    DirectoryEdit->setObjectName(QStringLiteral("DirectoryEdit"));
    DirectoryEdit->setPlaceholderText(QStringLiteral("https://…/directory"));
    other->addWidget(new QLabel(QStringLiteral("Its address"), this), 0, 0);
    other->addWidget(DirectoryEdit, 0, 1);
    AuthorityRootsEdit = new QLineEdit(this);
    AuthorityRootsEdit->setObjectName(QStringLiteral("AuthorityRootsEdit"));
    AuthorityRootsEdit->setPlaceholderText(QStringLiteral("none: the roots this computer trusts"));
    other->addWidget(new QLabel(QStringLiteral("Its own root (PEM)"), this), 1, 0);
    other->addWidget(AuthorityRootsEdit, 1, 1);
    DirectoryProblem = new QLabel(this);
    DirectoryProblem->setObjectName(QStringLiteral("DirectoryProblem"));
    DirectoryProblem->setTextFormat(Qt::PlainText);
    DirectoryProblem->setWordWrap(true);
    FormLook::SetTextColour(DirectoryProblem, Colours::Red());
    column->addWidget(DirectoryGroup);
    column->addLayout(other);
    column->addWidget(DirectoryProblem);

    // ShowDirectory first, then the signal: a receiver that reads the form already sees the new
    // state.
    connect(AutomaticBox, &QCheckBox::toggled, this, [this] {
        ShowDirectory();
        emit AutomaticChanged();
    });
    connect(DirectoryGroup, &RadioGroup::Clicked, this, [this] {
        ShowDirectory();
        emit AutomaticChanged();
    });
    for (QLineEdit* edit : {DirectoryEdit, AuthorityRootsEdit})
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            ShowDirectory();
            emit AutomaticChanged();
        });
    // No signal has come yet, so the first state is set by hand: with the box ticked and
    // Production chosen, the group is enabled and both edit boxes are disabled.
    ShowDirectory();
}

// Turns the chosen radio button into a directory address. It does not look at AutomaticBox, so a
// caller must check separately whether automatic certificates are wanted.
QString EncryptionForm::DirectoryUrl() const {
    switch (DirectoryGroup->ItemIndex()) {
    case Staging:
        return AcmeDirectory::kStaging;
    case Custom: {
        const QString typed = DirectoryEdit->text().trimmed();
        // Blanks around the typed text are dropped before the test. Text without the https prefix,
        // an empty box included, gives an empty string and never reaches Resolve.
        return typed.startsWith(QLatin1String("https://")) ? AcmeDirectory::Resolve(typed) : QString();
    }
    // Takes Production and also an index that matches no entry, so the public authority is the
    // fallback.
    default:
        return AcmeDirectory::Production();
    }
}

void EncryptionForm::ShowDirectory() {
    const bool on = AutomaticBox->isChecked();
    DirectoryGroup->setEnabled(on);
    // Both conditions count: with the switch off, the boxes for another authority are disabled and
    // no problem is shown, even if Custom is still selected.
    const bool custom = on && DirectoryGroup->ItemIndex() == Custom;
    DirectoryEdit->setEnabled(custom);
    AuthorityRootsEdit->setEnabled(custom);
    // Custom with nothing typed yet also counts as a problem, since DirectoryUrl() is empty then;
    // leaving Custom clears the message.
    DirectoryProblem->setText(custom && DirectoryUrl().isEmpty()
                                  ? QStringLiteral("The authority's address must be a full https:// address; "
                                                   "until it is, no certificate is asked for.")
                                  : QString());
}

void EncryptionForm::ShowState(const QString& statusLine, const QString& fingerprintLine,
                               const QString& certificateLine) {
    StatusText->setText(statusLine);
    CertificateText->setText(certificateLine);
    FingerprintText->setText(fingerprintLine);
}

void EncryptionForm::ChooseFile(QLineEdit* edit, const QString& caption) {
    const QString file = QFileDialog::getOpenFileName(
        this, caption, edit->text(), QStringLiteral("PEM files (*.pem *.crt *.key);;All files (*)"));
    // An empty name means the dialog was cancelled: the old path stays and nothing is reported.
    if (file.isEmpty()) return;
    edit->setText(file);
    // setText() does not raise editingFinished, so the change has to be announced here.
    emit Changed();
}
