// The main window's settings file: Brindle.ini carries the controls' values from one run to
// the next. Loaded once, at the first showing; saved when the program ends through the close
// box, "&Quit" or the tray menu's "Exit".
#include "ui/FtpServerForm.h"

#include "core/ProfileFile.h"
#include "core/SettingsLocation.h"
#include "ui/AccessRightsForm.h"
#include "ui/AppWindows.h"
#include "ui/EncryptionForm.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/MaskEdit.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <vector>

namespace {

const QString kConfig = QStringLiteral("config");
const QString kAccess = QStringLiteral("access");

// One key of the file and the control that holds its value.
struct Setting {
    enum Form {
        Text,      // an edit box's text
        DigitText, // a digit box's text: a stored value that does not fit the box's pattern is ignored
        Password,  // an edit box's text, sealed in the file
        Choice,    // a radio group's selected item, as an integer
        Check,     // a check box, as a Boolean
        CheckItem, // a menu item's check mark, as a Boolean
    };
    QString section;
    QString key;
    Form form;
    QLineEdit* edit = nullptr;
    RadioGroup* group = nullptr;
    QAbstractButton* box = nullptr;
    QAction* item = nullptr;
};

// The keys in file order; loading and saving both walk this one list.
std::vector<Setting> settings(TFtpServerForm& main) {
    auto text = [](const QString& section, const char* key, Setting::Form form, QLineEdit* edit) {
        return Setting{section, QLatin1String(key), form, edit, nullptr, nullptr, nullptr};
    };
    auto choice = [](const char* key, RadioGroup* group) {
        return Setting{kConfig, QLatin1String(key), Setting::Choice, nullptr, group, nullptr, nullptr};
    };
    auto check = [](const char* key, QAbstractButton* box) {
        return Setting{kAccess, QLatin1String(key), Setting::Check, nullptr, nullptr, box, nullptr};
    };
    const auto* mail = Windows::MailWizSenderForm;
    const auto* ip = Windows::IPConfigForm;
    const auto* port = Windows::PortConfigForm;
    const auto* rights = Windows::AccessRightsForm;
    return {
        text(kConfig, "HomeDir", Setting::Text, main.eHomeDir),
        text(kConfig, "Password", Setting::Password, main.ePassword),
        text(kConfig, "From", Setting::Text, mail->SenderEdit),
        text(kConfig, "To", Setting::Text, mail->RecipientEdit),
        text(kConfig, "Address", Setting::Text, mail->AddressEdit),
        choice("IP_Select", ip->IPRadioGroup),
        text(kConfig, "IP_Address", Setting::Text, ip->Manual_IPBox),
        choice("FTP_Select", port->FTPRadioGroup),
        text(kConfig, "FTPPort", Setting::DigitText, port->FTPPortBox),
        text(kConfig, "FTPMax", Setting::DigitText, port->MaxClientsBox),
        text(kConfig, "PASVRange", Setting::DigitText, port->PASVRangeBox),
        text(kConfig, "WebPort", Setting::DigitText, port->WebPortBox),
        Setting{kConfig, QStringLiteral("PortMapping"), Setting::Check, nullptr, nullptr,
                port->PortMappingBox, nullptr},
        Setting{kConfig, QStringLiteral("TrayIcon"), Setting::CheckItem, nullptr, nullptr, nullptr,
                main.miTrayIcon},
        // The certificate files before the mode: a loaded mode applies with them.
        text(kConfig, "TlsCertificate", Setting::Text, main.EncryptionForm1->CertificateEdit),
        text(kConfig, "TlsKey", Setting::Text, main.EncryptionForm1->KeyEdit),
        choice("Encryption", main.EncryptionForm1->EncryptionGroup),
        Setting{kConfig, QStringLiteral("AutomaticCertificate"), Setting::Check, nullptr, nullptr,
                main.EncryptionForm1->AutomaticBox, nullptr},
        text(kConfig, "AcmeDirectoryUrl", Setting::Text, main.EncryptionForm1->DirectoryEdit),
        text(kConfig, "AcmeCaFile", Setting::Text, main.EncryptionForm1->AuthorityRootsEdit),
        choice("AcmeDirectory", main.EncryptionForm1->DirectoryGroup),
        check("CreateDir", rights->CreateDirectoryCheckBox),
        check("DeleteDir", rights->DeleteDirectoryCheckBox),
        check("Upload", rights->UploadfilesCheckBox),
        check("DeleteFiles", rights->DeleteFilesCheckBox),
        check("Rename", rights->RenameCheckBox),
    };
}

// A stored digit-box value fits when it has as many places as the box and only digits.
bool fitsDigitBox(const QString& value, const QLineEdit* box) {
    if (value.size() != box->text().size()) return false;
    return std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

void TFtpServerForm::LoadSettings() {
    const ProfileFile ini(SettingsLocation::brindleIni());
    for (const Setting& s : settings(*this)) {
        // Each control gets the stored value, or keeps its own value as the default, and reacts
        // to a change as it does when the user makes it.
        switch (s.form) {
        case Setting::Text:
            s.edit->setText(ini.readString(s.section, s.key, s.edit->text()));
            break;
        case Setting::DigitText:
            if (const QString value = ini.readString(s.section, s.key, s.edit->text());
                fitsDigitBox(value, s.edit))
                s.edit->setText(value);
            break;
        case Setting::Password:
            if (ini.valueExists(s.section, s.key))
                s.edit->setText(Passwords.open(ini.readString(s.section, s.key, QString())));
            break;
        case Setting::Choice:
            s.group->SetItemIndex(ini.readInteger(s.section, s.key, s.group->ItemIndex()));
            break;
        case Setting::Check:
            s.box->setChecked(ini.readBool(s.section, s.key, s.box->isChecked()));
            break;
        case Setting::CheckItem:
            s.item->setChecked(ini.readBool(s.section, s.key, s.item->isChecked()));
            break;
        }
    }
    // A loaded "CreateDir" shows the access rights; the window is not meant to stay open.
    Windows::AccessRightsForm->close();

    if (miTrayIcon->isChecked()) {
        // Two clicks: the first leaves tray mode, the second enters it afresh.
        miTrayIcon->trigger();
        miTrayIcon->trigger();
    }
    RefreshIPLabel();
    emit EncryptionForm1->Changed(); // the certificate in force with the loaded files
}

void TFtpServerForm::SaveSettings() {
    ProfileFile ini(SettingsLocation::brindleIni());
    for (const Setting& s : settings(*this)) {
        switch (s.form) {
        case Setting::Text:
        case Setting::DigitText:
            ini.writeString(s.section, s.key, s.edit->text());
            break;
        case Setting::Password:
            ini.writeString(s.section, s.key, Passwords.seal(s.edit->text()));
            break;
        case Setting::Choice:
            ini.writeInteger(s.section, s.key, s.group->ItemIndex());
            break;
        case Setting::Check:
            ini.writeBool(s.section, s.key, s.box->isChecked());
            break;
        case Setting::CheckItem:
            ini.writeBool(s.section, s.key, s.item->isChecked());
            break;
        }
    }
}
