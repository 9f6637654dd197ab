#include "ui/AppWindows.h"

#include "core/AddressDiscovery.h"
#include "core/ProfileFile.h"
#include "core/SettingsLocation.h"
#include "core/WebAddresses.h"
#include "ui/AboutBox.h"
#include "ui/AccessRightsForm.h"
#include "ui/BrowserForm.h"
#include "ui/ClickLabel.h"
#include "ui/FtpServerForm.h"
#include "ui/HelpForm.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/MaskEdit.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"
#include "ui/ScreenFit.h"
#include "ui/WindowStateSaver.h"

#include <QDebug>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace {

// Each window keeps its place from one run to the next, and is kept in view.
WindowStateSaver* saverFor(QWidget* window, const QString& fileName, const char* section) {
    ScreenFit::Keep(window);
    return new WindowStateSaver(window, fileName, QLatin1String(section));
}

} // namespace

AppWindowSet::AppWindowSet() {
    Q_ASSERT(!Windows::FtpServerForm);
    const QString brindleIni = SettingsLocation::brindleIni();
    const QString corvaleIni = SettingsLocation::corvaleIni();

    // Start-up order: the main window first (its creation step runs before any other window
    // exists), then the others.
    Windows::FtpServerForm = new TFtpServerForm;
    savers_[0] = saverFor(Windows::FtpServerForm, brindleIni, "Window - Main");
    Windows::AboutBox = new TAboutBox;
    savers_[1] = saverFor(Windows::AboutBox, corvaleIni, "Window - About");
    Windows::MailWizSenderForm = new TMailWizSenderForm;
    savers_[2] = saverFor(Windows::MailWizSenderForm, brindleIni, "Window - Mail");
    Windows::AccessRightsForm = new TAccessRightsForm;
    savers_[3] = saverFor(Windows::AccessRightsForm, brindleIni, "Window - Access");
    Windows::HelpForm = new THelpForm;
    savers_[4] = saverFor(Windows::HelpForm, brindleIni, "Window - Help");
    Windows::IPConfigForm = new TIPConfigForm;
    savers_[5] = saverFor(Windows::IPConfigForm, brindleIni, "Window - IP");
    Windows::IPConfigForm->ConnectMainWindow(
        [] { return AddressDiscovery::LastListedAddress(Windows::FtpServerForm->IPmemo->toPlainText()); },
        [](const QString& address) { Windows::FtpServerForm->ShowAddress(address); });
    Windows::PortConfigForm = new TPortConfigForm;
    // The wizard reads the other windows' controls when it builds the link.
    Windows::MailWizSenderForm->SetSources({
        .hostAddress = [] { return Windows::FtpServerForm->IPLabel->text(); },
        .password = [] { return Windows::FtpServerForm->ePassword->text(); },
        .portText = [] { return Windows::FtpServerForm->ListeningPort(); },
        .makerWebAddress = [] { return WebAddresses::HomePage(); },
        .mailProgram = &MailProgram::Find,
        .encryptionNote = [] { return Windows::FtpServerForm->Core().encryption().invitationNote(); },
        .webPortText = [] { return Windows::FtpServerForm->WebPagePort(); },
    });
    savers_[6] = saverFor(Windows::PortConfigForm, brindleIni, "Window - Port");
    Windows::BrowserForm = new TBrowserForm;
    savers_[7] = saverFor(Windows::BrowserForm, brindleIni, "Window - Browser");
}

AppWindowSet::~AppWindowSet() {
    // Must come before the deletes, as the savers were set up on windows that are about to go.
    saveWindowPlaces();
    // Reverse order; every instance name is cleared before its window goes.
    delete std::exchange(Windows::BrowserForm, nullptr);
    delete std::exchange(Windows::PortConfigForm, nullptr);
    delete std::exchange(Windows::IPConfigForm, nullptr);
    delete std::exchange(Windows::HelpForm, nullptr);
    delete std::exchange(Windows::AccessRightsForm, nullptr);
    delete std::exchange(Windows::MailWizSenderForm, nullptr);
    delete std::exchange(Windows::AboutBox, nullptr);
    // The main window goes last, when the other names are already null. Code that its destruction
    // sets off must allow for that, as ShowAddress() does for IPConfigForm.
    delete std::exchange(Windows::FtpServerForm, nullptr);
}

// The try block stands inside the loop, so a failed write for one window does not keep the later
// ones from being saved.
void AppWindowSet::saveWindowPlaces() {
    for (WindowStateSaver* saver : savers_) {
        try {
            saver->save();
        } catch (const ProfileWriteError& error) {
            // The program is ending; a window place that cannot be kept is not worth a box.
            qWarning("%s", error.what());
        }
    }
}
