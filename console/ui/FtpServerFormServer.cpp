// The main window's server side: server control and status, and the activity log. The server's
// events, the decisions and the log lines belong to the widget-free ConsoleCore (wired to the
// controls in FtpServerFormCore.cpp); this file starts and stops it and draws what it reports.
#include "ui/FtpServerForm.h"

#include "WebSideControl.h"

#include "core/AddressDiscovery.h"
#include "core/CertificateAutomation.h"
#include "core/PasswordEdges.h"
#include "core/PasswordRule.h"
#include "core/PortMappingLink.h"
#include "core/WebAddresses.h"
#include "ui/AccessRightsForm.h"
#include "ui/AppWindows.h"
#include "ui/ClickLabel.h"
#include "ui/Colours.h"
#include "ui/FolderDialog.h"
#include "ui/FormLook.h"
#include "ui/IPConfigForm.h"
#include "ui/LogPane.h"
#include "ui/MaskEdit.h"
#include "ui/MessageBoxes.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"
#include "ui/ReachabilityForm.h"
#include "ui/ScreenFit.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const QString kStopQuestion = QStringLiteral("This will stop the server and disconnect any users");
// The offer made for a password that is too short; %1 is the least number of characters.
const QString kShortPasswordQuestion = QStringLiteral(
    "The access password must have at least %1 characters: strangers on the Internet try passwords, "
    "and a short one is found in time.\n\nClick OK to use a generated passphrase instead (it is put in "
    "the password box, and the invitation e-mail carries it to your friend), or Cancel to type a "
    "longer password yourself.");

bool checked(QCheckBox* box) {
    return box && box->isChecked();
}

QString text(QLineEdit* box) {
    return box ? box->text() : QString();
}

} // namespace

void TFtpServerForm::ShowMappingStatus(const QString& status) {
    // The panel grows by the label's line while it is shown, and keeps its design height otherwise.
    constexpr int kPanelHeight = 149;
    MappingLabel->setText(status);
    MappingLabel->setVisible(!status.isEmpty());
    Panel1->setFixedHeight(status.isEmpty() ? kPanelHeight
                                            : MappingLabel->geometry().bottom() + 1 + (kPanelHeight - 142));
}

// --- Server control and status ---------------------------------------------------------------

QString TFtpServerForm::WebPagePort() const {
    const QString port = FWebSide ? FWebSide->PortText() : QString();
    // A friend at the router's address knocks on the port the router forwards (443: none in the link).
    if (port.isEmpty() || !PortMapper1->Active()) return port;
    return QString::number(
        PortMapper1->Current().PortAt(ServerControl::WithoutSpaces(IPLabel->text()), port.toInt()));
}

QString TFtpServerForm::ListeningPort() const {
    if (FtpServer1->Active()) {
        const QString port = QString::fromStdString(FtpServer1->ServerSocket->GetXPort());
        // Friends knock on the port the router forwards, which may differ from the listener's.
        if (PortMapper1->Active())
            for (const PortMapping& m : PortMapper1->Current().mapped)
                if (m.internalPort == port.toInt()) return QString::number(m.externalPort);
        return port;
    }
    return Windows::PortConfigForm ? text(Windows::PortConfigForm->FTPPortBox) : QString();
}

bool TFtpServerForm::ReadyToStart() {
    const QString folder = eHomeDir->text();
    const QFileInfo info(folder);
    QString refusal;
    if (folder.trimmed().isEmpty())
        refusal = QStringLiteral("No folder is shared yet. Click \"Share Directory\" to choose the folder "
                                 "your friend may see, then start the server.");
    else if (!info.isDir())
        refusal = QStringLiteral("The shared folder \"%1\" does not exist. Click \"Share Directory\" to "
                                 "choose another one.")
                      .arg(folder);
    else if (!info.isReadable() || !info.isExecutable())
        refusal = QStringLiteral("The shared folder \"%1\" cannot be read. Check its permissions, or click "
                                 "\"Share Directory\" to choose another one.")
                      .arg(folder);
    if (!refusal.isEmpty()) {
        MessageBoxes::error(this, refusal);
        ShareButton->setFocus();
        return false;
    }
    if (ePassword->text().isEmpty()) {
        MessageBoxes::error(this, QStringLiteral("Please type an access password before starting the server: "
                                                 "without one, anyone who finds it could log in."));
        ePassword->setFocus();
        return false;
    }
    if (PasswordEdges::HasEdgeBlank(ePassword->text())) {
        MessageBoxes::error(this, PasswordEdges::RefusalText());
        ePassword->setFocus();
        return false;
    }
    if (ePassword->text().size() < PasswordRule::kMinimumLength) {
        // Strangers get a few guesses a minute; a short password still falls to them in time.
        if (!MessageBoxes::confirm(this, kShortPasswordQuestion.arg(PasswordRule::kMinimumLength))) {
            ePassword->setFocus();
            return false;
        }
        ePassword->setText(PasswordRule::GeneratedPassphrase());
    }
    return true;
}

void TFtpServerForm::StartServer() {
    if (!ReadyToStart()) return;
    Core().control().StartServer();
    ShowEncryption(); // the certificate is read again at each start
    FWebSide->Start();
}

void TFtpServerForm::StopServer() {
    FWebSide->Stop();
    Certificates().Stop(); // a round under way ends; the certificate in force stays
    Core().control().StopServer();
    if (!MappedAddress.isEmpty()) {
        // The router's address held while its forwarding did.
        MappedAddress.clear();
        if (Windows::IPConfigForm) RefreshIPLabel();
    }
}

void TFtpServerForm::UpdateClientCount() {
    Core().control().UpdateClientCount();
}

void TFtpServerForm::ShareButtonClick(QObject*) {
    if (!MessageBoxes::confirm(this, kStopQuestion)) return;
    StopServer();
    const QString chosen = FolderDialog::getExistingDirectory(this);
    if (chosen.isEmpty()) return;
    eHomeDir->setText(QDir::toNativeSeparators(chosen));
    if (!QDir::setCurrent(chosen))
        MessageBoxes::message(this, QStringLiteral("Please specify a valid home directory."));
}

void TFtpServerForm::StartbuttonClick(QObject*) {
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    unsetCursor();
    if (!ReadyToStart()) return;
    RefreshIPLabel();
    StartServer(); // a failed start raises its message and shows no rights
    if (Windows::AccessRightsForm && FtpServer1->Active()) Windows::AccessRightsForm->show();
}

void TFtpServerForm::StopButtonClick(QObject*) {
    StopServer();
    RefreshIPLabel();
}

void TFtpServerForm::MnuStartServerClick(QObject*) {
    StartServer();
}

void TFtpServerForm::MnuStopServerClick(QObject*) {
    StopServer();
}

void TFtpServerForm::MnuListClientsClick(QObject*) {
    Core().control().ListClients();
}

void TFtpServerForm::FTPPort1Click(QObject*) {
    if (!MessageBoxes::confirm(this, kStopQuestion)) return;
    StopServer();
    if (Windows::PortConfigForm) Windows::PortConfigForm->show();
}

void TFtpServerForm::ReachabilityCheck1Click(QObject*) {
    auto* window = findChild<ReachabilityForm*>(QString(), Qt::FindDirectChildrenOnly);
    if (!window) {
        window = new ReachabilityForm(this);
        ScreenFit::Keep(window);
    }
    window->show();
    window->raise();
    if (FPortMapping && FPortMapping->Pending()) {
        // The server has just started: the router is asked on the next turn.
        window->ShowChecking();
        QMetaObject::invokeMethod(
            this, [this] { ReachabilityCheck1Click(nullptr); }, Qt::QueuedConnection);
        return;
    }
    // What the router answered belongs in the report: while it is still being asked, the check
    // waits for its answer.
    const bool asking = PortMapper1->Active() && PortMapper1->Current().protocol == RouterProtocol::None &&
                        PortMapper1->Current().routerError.isEmpty();
    auto run = [this, window] {
        Reachability::Facts facts;
        facts.router = PortMapper1->Active() ? PortMapper1->Current() : PortMapOutcome{};
        const QStringList addresses = AddressDiscovery::LocalAddressList();
        facts.localAddress = !facts.router.localAddress.isEmpty() ? facts.router.localAddress
                             : FtpServer1->Addr != "0.0.0.0"      ? QString::fromStdString(FtpServer1->Addr)
                                                                  : addresses.value(addresses.size() - 1);
        facts.serverRunning = FtpServer1->Active();
        facts.controlPort = facts.serverRunning
                                ? QString::fromStdString(FtpServer1->ServerSocket->GetXPort()).toInt()
                                : ListeningPort().toInt();
        facts.ports = FPortMapping ? FPortMapping->PortsToForward() : QList<int>{};
        facts.webPort = FPortMapping ? FPortMapping->WebPort() : 0;
        if (facts.ports.isEmpty() && facts.controlPort > 0) {
            facts.ports = {facts.controlPort};
            for (int i = 0; i < FtpServer1->PasvPortRangeSize(); ++i)
                facts.ports.append(FtpServer1->PasvPortRangeStart() + i);
            if (facts.webPort > 0) facts.ports.append(facts.webPort);
        }
        facts.mappingSwitchedOff =
            Windows::PortConfigForm && !checked(Windows::PortConfigForm->PortMappingBox);
        facts.reportPage = WebAddresses::AddressReportPage();
        facts.certificate = CertificateLineText();
        window->Run(facts);
    };
    if (!asking) {
        run();
        return;
    }
    window->ShowChecking();
    connect(PortMapper1, &PortMapper::finishedMapping, window, run, Qt::SingleShotConnection);
}

// --- Activity log ----------------------------------------------------------------------------

void TFtpServerForm::Cleardisplay1Click(QObject*) {
    Core().log().discardPending();
    FLogPane->discardPending();
    InfoMemo->clear();
}
