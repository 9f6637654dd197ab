// The main window's automatic public certificate: the core's CertificateAutomation with the
// settings of the "Encryption" window (switch, authority) and of the address and port dialogs;
// a round starts once the router has said a public address, runs beside the server (Start and
// Stop never wait on it), and a new certificate goes into force at once, for FTP and the web page.
#include "ui/FtpServerForm.h"

#include "WebSideControl.h"
#include "core/CertificateAutomation.h"
#include "core/CertificateLine.h"
#include "core/PortMapper.h"
#include "core/SettingsLocation.h"
#include "ui/AppWindows.h"
#include "ui/EncryptionForm.h"
#include "ui/IPConfigForm.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"

#include <QCheckBox>
#include <QLineEdit>

CertificateAutomation& TFtpServerForm::Certificates() {
    return *FCertificates;
}

void TFtpServerForm::CreateCertificateAutomation() {
    CertificateAutomationSettings settings;
    settings.switchedOn = [this] { return EncryptionForm1->AutomaticBox->isChecked(); };
    settings.directoryUrl = [this] { return EncryptionForm1->DirectoryUrl(); };
    settings.ownCertificate = [this] {
        return !EncryptionForm1->CertificateEdit->text().trimmed().isEmpty();
    };
    settings.encryption = [this] { return Core().encryption().mode(); };
    settings.typedAddress = [] {
        const TIPConfigForm* ip = Windows::IPConfigForm;
        return ip && ip->IPRadioGroup->ItemIndex() != 0 ? ip->Manual_IPBox->text().trimmed() : QString();
    };
    settings.portMapping = [] {
        return !Windows::PortConfigForm || Windows::PortConfigForm->PortMappingBox->isChecked();
    };
    // Only for another authority than the public one: its own root, read at each round.
    settings.authorityRoots = [this] {
        const QString file = EncryptionForm1->AuthorityRootsEdit->text().trimmed();
        if (EncryptionForm1->DirectoryGroup->ItemIndex() != EncryptionForm::Custom || file.isEmpty())
            return QList<QSslCertificate>{};
        return QSslCertificate::fromPath(file);
    };
    settings.folder = SettingsLocation::folder();
    FCertificates = std::make_unique<CertificateAutomation>(std::move(settings), *PortMapper1,
                                                            Core().encryption(), Core().log());
    // tls-alpn-01 on the web page's listener while the router forwards 443 to it.
    FCertificates->SetWebListener(
        [this]() -> std::shared_ptr<TlsContext> { return FWebSide ? FWebSide->Tls() : nullptr; });
    AutomaticCertificate& automatic = FCertificates->automatic();
    // The automation has put the new certificate in force for FTP first; the web page and the
    // lines follow.
    connect(&automatic, &AutomaticCertificate::certificateChanged, this, [this] {
        FWebSide->CertificateChanged();
        ShowEncryption();
    });
    connect(&automatic, &AutomaticCertificate::settled, this, [this] { ShowEncryption(); });
    // A round may have begun with the router's answer.
    connect(PortMapper1, &PortMapper::finishedMapping, this, [this] { ShowEncryption(); });
    connect(EncryptionForm1, &EncryptionForm::AutomaticChanged, this, [this] { ShowEncryption(); });
}

QString TFtpServerForm::CertificateLineText() {
    if (!FCertificates) return {};
    return CertificateLine::Text(Core().encryption().inForce(), FCertificates->automatic(),
                                 EncryptionForm1->AutomaticBox->isChecked(), Core().encryption().mode());
}
