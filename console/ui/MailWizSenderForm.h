#pragma once

#include "core/InvitationLink.h"
#include "core/MailProgram.h"

#include <QStyle>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

class QrCodeLabel;

// The mail wizard: three pages asking for the user's own name, a nickname for the friend (the
// friend's login name) and the friend's e-mail address; its last button builds the invitation's
// mailto: link and hands it to the desktop's default mail program, once the desktop has said
// that a mail program (not only a web browser) opens such links. Where none does, the wizard
// says so and copies the invitation's text to the clipboard instead, as a failed hand-over does.
// The last page can also copy the link alone or the whole invitation, for a webmail user. Enter
// in a page's box presses the page's forward button. Non-modal, stays on top, created once and
// hidden when closed; it always opens on its first page and keeps what was typed.
class TMailWizSenderForm : public QWidget {
    Q_OBJECT
public:
    // Where the wizard reads the values of other windows at the moment the link is built: the
    // address label and the password box of the main window, and the port the server listens on
    // (or will listen on at its next start). By default these are the program's own windows.
    struct Sources {
        std::function<QString()> hostAddress;     // text of the main window's IPLabel
        std::function<QString()> password;        // text of the main window's ePassword
        std::function<QString()> portText;        // the server's port, in decimal
        std::function<QString()> makerWebAddress; // the maker's web address
        // Which program opens mailto: links; by default the desktop is asked at each hand-over.
        std::function<MailProgram()> mailProgram;
        // The paragraph about encryption and the certificate's fingerprint ("" : none).
        std::function<QString()> encryptionNote;
        // The web page's port while it runs ("" : none, and the invitation has no https:// link).
        std::function<QString()> webPortText;
    };

    // The hand-over to the mail program failed.
    static QString NoMailProgramMessage();
    // The desktop opens mailto: links with nothing, or only with a web browser.
    static QString NoMailHandlerMessage(const MailProgram& program);
    // The desktop could not be asked: the hand-over was tried, the invitation copied as well.
    static QString MaybeNoMailProgramMessage();
    static QString CopiedMessage();     // the whole invitation
    static QString CopiedLinkMessage(); // the ftp:// link alone

    explicit TMailWizSenderForm(QWidget* parent = nullptr);

    void SetSources(Sources sources);

    // The two ways of opening: the main window's "Email Link" button shows the wizard where it
    // stands; the "&Email Link" menu item shows it and then centres it on the screen.
    void ShowFromButton();
    void ShowFromMenu();

    // Controls, named as in the window's design (the settings file reads and writes the edits).
    QStackedWidget* MailWizard = nullptr;
    QWidget* SenderTab = nullptr;
    QWidget* RecipientTab = nullptr;
    QWidget* AddressTab = nullptr;
    QLabel* SenderLabel = nullptr;
    QLabel* RecipientLabel = nullptr;
    QLabel* AddressLabel = nullptr;
    QLineEdit* SenderEdit = nullptr;
    QLineEdit* RecipientEdit = nullptr;
    QLineEdit* AddressEdit = nullptr;
    QPushButton* BitBtn1 = nullptr;              // "&NEXT" on SenderTab
    QPushButton* BitBtn2 = nullptr;              // "&Cancel" on SenderTab
    QPushButton* BitBtn3 = nullptr;              // "&Next" on RecipientTab
    QPushButton* BitBtn4 = nullptr;              // "&Back" on RecipientTab
    QPushButton* BitBtn5 = nullptr;              // "&Back" on AddressTab
    QPushButton* BitBtn6 = nullptr;              // "NEXT" on AddressTab
    QPushButton* CopyLinkButton = nullptr;       // "Copy Link" on AddressTab: the ftp:// link
    QPushButton* CopyInvitationButton = nullptr; // "Copy Invitation" on AddressTab: the whole text
    QrCodeLabel* LinkQrCode = nullptr;           // beside them: the invitation's first link as a QR code
    QLabel* LinkAdvice = nullptr;                // on AddressTab: paste the link, never search for it

    // The invitation as it would be built now.
    InvitationFields CurrentFields() const;

public slots:
    void BitBtn1Click();              // to RecipientTab
    void BitBtn2Click();              // close
    void BitBtn3Click();              // to AddressTab
    void BitBtn4Click();              // to SenderTab
    void BitBtn6Click();              // build and open the link, then close
    void CopyLinkButtonClick();       // the ftp:// link to the clipboard, then close
    void CopyInvitationButtonClick(); // the invitation's text to the clipboard, then close

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct ButtonLook {
        QStyle::StandardPixmap glyph;
        QString caption;
        QString name;
    };
    QWidget* AddPage(const QString& objectName, const QString& prompt, QLabel*& label, QLineEdit*& edit,
                     const ButtonLook& left, QPushButton*& leftButton, const ButtonLook& right,
                     QPushButton*& rightButton);
    // Puts the invitation's text (subject line, empty line, body) on the clipboard.
    void CopyInvitation(const InvitationFields& fields);
    // False, with the reason in a message box, when the password could never log in.
    bool PasswordCanLogIn();

    Sources sources_;
};
