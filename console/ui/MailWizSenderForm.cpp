/*
 * Walks the user through three pages, sender, nickname and mail address, and then hands over an
 * invitation by mail program, clipboard or QR code. The page boxes hold part of the data; the
 * password, host address, ports and notes come from the functions given to SetSources, and
 * CurrentFields joins both into one snapshot at the moment of use. InvitationLink turns that
 * snapshot into links and text. The mail and copy buttons first pass PasswordCanLogIn, then
 * deliver, report and close the window.
 */
#include "ui/MailWizSenderForm.h"

#include "core/InvitationLink.h"
#include "core/PasswordEdges.h"
#include "ui/MessageBoxes.h"
#include "ui/QrCodeLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const QColor kSkyBlue(166, 202, 240);
const QColor kNavy(0, 0, 128);
// The platform's "Retry" glyph: the circular arrow of reloading.
constexpr QStyle::StandardPixmap kRetry = QStyle::SP_BrowserReload;

QPushButton* GlyphButton(QStyle::StandardPixmap glyph, const QString& caption, const QString& name,
                         QWidget* parent) {
    auto* button = new QPushButton(QApplication::style()->standardIcon(glyph), caption, parent);
    button->setObjectName(name);
    return button;
}

// Calling an empty std::function throws, so a source that was not set yields an empty string
// instead.
QString Call(const std::function<QString()>& source) {
    return source ? source() : QString();
}

} // namespace

TMailWizSenderForm::TMailWizSenderForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("MailWizSenderForm"));
    setWindowTitle(QStringLiteral("Mail Wizard"));
    // Closing the wizard only hides it; it never ends the program, even while the main window
    // sits in the tray.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(308, 230);
    QPalette sky = palette();
    sky.setColor(QPalette::Window, kSkyBlue);
    setPalette(sky);
    setAutoFillBackground(true);

    MailWizard = new QStackedWidget(this);
    MailWizard->setObjectName(QStringLiteral("MailWizard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MailWizard);

    // AddPage writes the new label, box and buttons into the members passed by reference, so the
    // three calls must come before the lines below that name the boxes and connect the buttons. In
    // each call the left button's look comes before the right one's.
    SenderTab = AddPage(
        QStringLiteral("SenderTab"),
        QStringLiteral("Please enter your name so that your friend knows who is sending them this "
                       "Corvale Link."),
        SenderLabel, SenderEdit,
        {QStyle::SP_DialogCancelButton, QStringLiteral("&Cancel"), QStringLiteral("BitBtn2")}, BitBtn2,
        {QStyle::SP_DialogOkButton, QStringLiteral("&NEXT"), QStringLiteral("BitBtn1")}, BitBtn1);
    RecipientTab = AddPage(
        QStringLiteral("RecipientTab"),
        QStringLiteral("Please enter a Nickname for your friend. This will be thier Login Username"),
        RecipientLabel, RecipientEdit, {kRetry, QStringLiteral("&Back"), QStringLiteral("BitBtn4")}, BitBtn4,
        {QStyle::SP_DialogOkButton, QStringLiteral("&Next"), QStringLiteral("BitBtn3")}, BitBtn3);
    AddressTab = AddPage(
        QStringLiteral("AddressTab"), QStringLiteral("Please enter a valid email address of your friend"),
        AddressLabel, AddressEdit, {kRetry, QStringLiteral("&Back"), QStringLiteral("BitBtn5")}, BitBtn5,
        {QStyle::SP_DialogOkButton, QStringLiteral("NEXT"), QStringLiteral("BitBtn6")}, BitBtn6);

    SenderEdit->setObjectName(QStringLiteral("SenderEdit"));
    // These texts are only starting values: loading the settings replaces them when the file holds
    // others, and the address box starts empty.
    SenderEdit->setText(QStringLiteral("Sender"));
    RecipientEdit->setObjectName(QStringLiteral("RecipientEdit"));
    RecipientEdit->setText(QStringLiteral("User"));
    RecipientEdit->setToolTip(QStringLiteral("No Leading or Trailing Spaces"));
    AddressEdit->setObjectName(QStringLiteral("AddressEdit"));

    connect(BitBtn1, &QPushButton::clicked, this, &TMailWizSenderForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TMailWizSenderForm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TMailWizSenderForm::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TMailWizSenderForm::BitBtn4Click);
    // Back on the address page shares the handler of the first page's forward button, because both
    // lead to the recipient page. A change to BitBtn1Click therefore affects both directions.
    connect(BitBtn5, &QPushButton::clicked, this, &TMailWizSenderForm::BitBtn1Click);
    connect(BitBtn6, &QPushButton::clicked, this, &TMailWizSenderForm::BitBtn6Click);

    // The two copies sit in a row of their own above Back and NEXT.
    CopyLinkButton = GlyphButton(QStyle::SP_DialogSaveButton, QStringLiteral("Copy Link"),
                                 QStringLiteral("CopyLinkButton"), AddressTab);
    CopyLinkButton->setToolTip(QStringLiteral("Copy the ftp:// link alone"));
    CopyInvitationButton = GlyphButton(QStyle::SP_FileDialogDetailedView, QStringLiteral("Copy Invitation"),
                                       QStringLiteral("CopyInvitationButton"), AddressTab);
    CopyInvitationButton->setToolTip(
        QStringLiteral("Copy the whole invitation, to paste it into a web mail"));
    if (auto* column = qobject_cast<QVBoxLayout*>(AddressTab->layout())) {
        auto* copies = new QHBoxLayout;
        copies->addStretch();
        copies->addWidget(CopyLinkButton);
        copies->addWidget(CopyInvitationButton);
        copies->addStretch();
        // The column holds label, box, stretch and button row, four items, so index 4 - 1 = 3 puts
        // the copy row just before the button row.
        column->insertLayout(column->count() - 1, copies);
    }
    connect(CopyLinkButton, &QPushButton::clicked, this, &TMailWizSenderForm::CopyLinkButtonClick);
    connect(CopyInvitationButton, &QPushButton::clicked, this,
            &TMailWizSenderForm::CopyInvitationButtonClick);
    // Beside Copy Link: the link as a QR code for a phone, drawn afresh whenever the page shows.
    LinkQrCode = new QrCodeLabel(AddressTab);
    // The page has two rows, and only the one that contains the Copy Invitation button takes the
    // code. There the stretch is item 0, Copy Link 1 and Copy Invitation 2, so the code goes in at
    // 3, ahead of the closing stretch.
    for (auto* row : AddressTab->findChildren<QHBoxLayout*>())
        if (row->indexOf(CopyInvitationButton) >= 0)
            row->insertWidget(row->indexOf(CopyInvitationButton) + 1, LinkQrCode);
    // Typed into a browser's search box, a link (and the password in it) becomes a web search.
    LinkAdvice =
        new QLabel(QStringLiteral("Tell your friend to open the link in a web browser by pasting it "
                                  "into the address bar at the top, not by typing it into a search box."),
                   AddressTab);
    LinkAdvice->setObjectName(QStringLiteral("LinkAdvice"));
    LinkAdvice->setWordWrap(true);
    // Items 0 and 1 are the prompt and the edit box, so index 2 places the advice directly beneath
    // the box and above the stretch.
    if (auto* column = qobject_cast<QVBoxLayout*>(AddressTab->layout())) column->insertWidget(2, LinkAdvice);

    // Enter in a page's box goes forward, as the page's forward button does.
    connect(SenderEdit, &QLineEdit::returnPressed, BitBtn1, &QPushButton::click);
    // Going through the button's click keeps one path for mouse and keyboard, and a disabled
    // button would hold back Enter too.
    connect(RecipientEdit, &QLineEdit::returnPressed, BitBtn3, &QPushButton::click);
    connect(AddressEdit, &QLineEdit::returnPressed, BitBtn6, &QPushButton::click);
}

QString TMailWizSenderForm::NoMailProgramMessage() {
    return QStringLiteral("No mail program could be opened for the invitation. The invitation was copied "
                          "to the clipboard instead: paste it into a message to your friend.");
}

// The space and the quotation marks belong to the inserted name, not to the sentence. A browser
// named X gives "the web browser "X" is set", and an unnamed one gives "the web browser is set"
// without a double space.
QString TMailWizSenderForm::NoMailHandlerMessage(const MailProgram& program) {
    const QString opener =
        program.kind == MailProgram::Kind::Browser
            ? QStringLiteral("Only the web browser%1 is set to open e-mail links on this computer, so no "
                             "message was written.")
                  .arg(program.name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(program.name))
            : QStringLiteral("No mail program is set to open e-mail links on this computer, so no message "
                             "was written.");
    return opener + QStringLiteral(" The invitation was copied to the clipboard instead: paste it into a "
                                   "message to your friend, in your web mail for instance.");
}

// Used when the platform accepted the mail link but the kind of handler is unknown: acceptance
// does not prove that a message window opened, so the text points to the clipboard as well.
QString TMailWizSenderForm::MaybeNoMailProgramMessage() {
    return QStringLiteral("Your mail program was asked to open the invitation. If no new message opens, "
                          "the invitation is on the clipboard as well: paste it into a message to your "
                          "friend.");
}

QString TMailWizSenderForm::CopiedMessage() {
    return QStringLiteral("The invitation was copied to the clipboard: paste it into a message to your "
                          "friend.");
}

QString TMailWizSenderForm::CopiedLinkMessage() {
    return QStringLiteral("The link was copied to the clipboard: paste it into a message to your friend. "
                          "It carries the password, so send it to your friend only.");
}

// Builds one page, adds it to the stack, which then owns it, and returns it. The column order of
// prompt, box, stretch and button row matters beyond this method: the constructor inserts the
// address page's extra items by position.
QWidget* TMailWizSenderForm::AddPage(const QString& objectName, const QString& prompt, QLabel*& label,
                                     QLineEdit*& edit, const ButtonLook& left, QPushButton*& leftButton,
                                     const ButtonLook& right, QPushButton*& rightButton) {
    auto* page = new QWidget(MailWizard);
    page->setObjectName(objectName);
    label = new QLabel(prompt, page);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    QPalette navy = label->palette();
    navy.setColor(QPalette::WindowText, kNavy);
    label->setPalette(navy);
    edit = new QLineEdit(page);

    leftButton = GlyphButton(left.glyph, left.caption, left.name, page);
    rightButton = GlyphButton(right.glyph, right.caption, right.name, page);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(leftButton);
    buttons->addStretch();
    buttons->addWidget(rightButton);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(label);
    column->addWidget(edit);
    column->addStretch();
    column->addLayout(buttons);
    MailWizard->addWidget(page);
    return page;
}

// The functions are kept, not their results, so a password or port changed later is picked up the
// next time CurrentFields runs. Each of them may be left empty.
void TMailWizSenderForm::SetSources(Sources sources) {
    sources_ = std::move(sources);
}

void TMailWizSenderForm::ShowFromButton() {
    show();
    raise();
    activateWindow();
}

void TMailWizSenderForm::ShowFromMenu() {
    ShowFromButton();
    // The window is shown before it is measured, because frameGeometry includes the title bar and
    // borders only once the window has them.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect place = frameGeometry();
    // Centres on the area left free by taskbars and docks. A 320 by 260 frame in a free area of
    // 1920 by 1040 starting at 0,0 gets its top left corner at 800,390.
    place.moveCenter(screen->availableGeometry().center());
    move(place.topLeft());
}

void TMailWizSenderForm::showEvent(QShowEvent* event) {
    // Every showing starts on the first page; restoring a minimised wizard keeps its page.
    if (!event->spontaneous()) MailWizard->setCurrentWidget(SenderTab);
    QWidget::showEvent(event);
}

void TMailWizSenderForm::BitBtn1Click() {
    MailWizard->setCurrentWidget(RecipientTab);
}
void TMailWizSenderForm::BitBtn2Click() {
    close();
}
// The QR code is drawn from the values in force at this step; a password or port changed while the
// address page is open does not reach it until the user goes forward to the page again. It carries
// the web link when a web port text exists, otherwise the ftp link.
void TMailWizSenderForm::BitBtn3Click() {
    MailWizard->setCurrentWidget(AddressTab);
    const InvitationFields fields = CurrentFields();
    LinkQrCode->setLink(fields.webPortText.isEmpty() ? InvitationLink::FtpLink(fields)
                                                     : InvitationLink::WebLink(fields));
}
void TMailWizSenderForm::BitBtn4Click() {
    MailWizard->setCurrentWidget(SenderTab);
}

InvitationFields TMailWizSenderForm::CurrentFields() const {
    InvitationFields fields;
    fields.sender = SenderEdit->text();
    fields.nickname = RecipientEdit->text();
    fields.password = Call(sources_.password);
    fields.hostAddress = Call(sources_.hostAddress);
    fields.recipient = AddressEdit->text();
    fields.portText = Call(sources_.portText);
    fields.makerWebAddress = Call(sources_.makerWebAddress);
    fields.encryptionNote = Call(sources_.encryptionNote);
    fields.webPortText = Call(sources_.webPortText);
    return fields;
}

// Subject, blank line and body become one text. The line ends are reduced to a single newline for
// the clipboard, so "S\r\n\r\nB" is copied as "S\n\nB".
void TMailWizSenderForm::CopyInvitation(const InvitationFields& fields) {
    QString text = InvitationLink::Subject() + QStringLiteral("\r\n\r\n") + InvitationLink::Body(fields);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QGuiApplication::clipboard()->setText(text);
}

// Asks for the password afresh and refuses one with a blank at its edge. The callers return at
// once on false, before anything is copied or opened, and the wizard stays open on its page.
bool TMailWizSenderForm::PasswordCanLogIn() {
    if (!PasswordEdges::HasEdgeBlank(Call(sources_.password))) return true;
    MessageBoxes::error(this, PasswordEdges::RefusalText());
    return false;
}

void TMailWizSenderForm::BitBtn6Click() {
    if (!PasswordCanLogIn()) return;
    const InvitationFields fields = CurrentFields();
    // A source for the mail program takes precedence; without one the system is asked through
    // MailProgram::Find.
    const MailProgram program = sources_.mailProgram ? sources_.mailProgram() : MailProgram::Find();
    switch (program.kind) {
    case MailProgram::Kind::Mail:
        // With a known mail program the clipboard is left untouched unless opening the link fails.
        if (!QDesktopServices::openUrl(InvitationLink::MailtoLink(fields))) {
            CopyInvitation(fields);
            MessageBoxes::message(this, NoMailProgramMessage());
        }
        break;
    case MailProgram::Kind::Browser:
    case MailProgram::Kind::None:
        // Handing over would open a browser's chooser, or nothing at all.
        CopyInvitation(fields);
        MessageBoxes::message(this, NoMailHandlerMessage(program));
        break;
    case MailProgram::Kind::Unknown:
        // The copy is made before the link is opened, since both messages that can follow tell the
        // user that the invitation is on the clipboard.
        CopyInvitation(fields);
        if (!QDesktopServices::openUrl(InvitationLink::MailtoLink(fields)))
            MessageBoxes::message(this, NoMailProgramMessage());
        else
            MessageBoxes::message(this, MaybeNoMailProgramMessage());
        break;
    }
    // Every outcome past the password check closes the wizard, after its message box, if there is
    // one, has been shown.
    close();
}

void TMailWizSenderForm::CopyLinkButtonClick() {
    if (!PasswordCanLogIn()) return;
    // The ftp link is copied even when a web port is set and the QR code beside the button shows
    // the web link.
    QGuiApplication::clipboard()->setText(InvitationLink::FtpLink(CurrentFields()));
    MessageBoxes::information(this, CopiedLinkMessage());
    close();
}

void TMailWizSenderForm::CopyInvitationButtonClick() {
    if (!PasswordCanLogIn()) return;
    CopyInvitation(CurrentFields());
    MessageBoxes::information(this, CopiedMessage());
    close();
}
