// The main window's server side: server control and status, and the activity log. The server's
// events, the decisions and the log lines belong to the widget-free ConsoleCore, bound to the
// server once with BindAll(); this file hands it the controls to read (at the moment of each
// decision) and draws what it reports.
#include "ui/FtpServerForm.h"

#include "core/AddressDiscovery.h"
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
#include "ui/RedrawThrottle.h"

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

// The log pane keeps this many lines at most; beyond it the oldest lines leave the pane.
constexpr int kLogPaneCapacity = 1000000;
// The pane and the user count are redrawn at most this often, however busy the server is: a
// redraw per turn of the event loop would cost the server several times its own work on small
// commands.
constexpr int kRedrawIntervalMs = 100;

bool checked(QCheckBox* box) {
    return box && box->isChecked();
}

QString text(QLineEdit* box) {
    return box ? box->text() : QString();
}

} // namespace

ConsoleCore& TFtpServerForm::Core() {
    if (FCore) return *FCore;
    ConsoleSettings settings;
    settings.sharedFolder = [this] { return eHomeDir->text(); };
    settings.password = [this] { return ePassword->text(); };
    auto rights = [] { return Windows::AccessRightsForm; };
    settings.allowCreateDirectories = [rights] {
        return rights() && checked(rights()->CreateDirectoryCheckBox);
    };
    settings.allowDeleteDirectories = [rights] {
        return rights() && checked(rights()->DeleteDirectoryCheckBox);
    };
    settings.allowUpload = [rights] { return rights() && checked(rights()->UploadfilesCheckBox); };
    settings.allowDeleteFiles = [rights] { return rights() && checked(rights()->DeleteFilesCheckBox); };
    settings.allowRename = [rights] { return rights() && checked(rights()->RenameCheckBox); };

    StartSettings start;
    auto ports = [] { return Windows::PortConfigForm; };
    start.portText = [ports] { return ports() ? text(ports()->FTPPortBox) : QString(); };
    start.pasvRangeText = [ports] { return ports() ? text(ports()->PASVRangeBox) : QString(); };
    start.maxClientsText = [ports] { return ports() ? text(ports()->MaxClientsBox) : QString(); };
    start.addressText = [this] { return IPLabel->text(); };

    StatusView view;
    view.showLight = [this](bool green) {
        GreenImage->setVisible(green);
        RedImage->setVisible(!green);
    };
    view.setStatusText = [this](const QString& status) { StatusLabel->setText(status); };
    view.setStatusColour = [this](StatusColour colour) {
        const QColor c = colour == StatusColour::Green ? Colours::Green() : Colours::Red();
        for (QWidget* label : {static_cast<QWidget*>(StatusLabel), static_cast<QWidget*>(IPLabel),
                               static_cast<QWidget*>(PortLabel), static_cast<QWidget*>(ClientCountLabel)})
            FormLook::SetTextColour(label, c);
    };
    view.setPortText = [this](const QString& port) {
        PortLabel->setText(port);
        PortLabel->setVisible(!port.isEmpty());
    };
    // Under a stream of logins the count changes twice per login: its text is kept current, its
    // redraw follows at most every kRedrawIntervalMs.
    auto* countRedraw = new RedrawThrottle(ClientCountLabel, kRedrawIntervalMs);
    view.setClientCountText = [this, countRedraw](const QString& count) {
        if (count == ClientCountLabel->text()) return;
        countRedraw->aboutToChange();
        ClientCountLabel->setText(count);
    };
    view.repaintNow = [this] { repaint(); };

    InfoMemo->setMaximumBlockCount(kLogPaneCapacity);
    FLogPane = new LogPane(InfoMemo);
    FCore = std::make_unique<ConsoleCore>(*FtpServer1, settings, start, view,
                                          [this](const QStringList& lines) { FLogPane->append(lines); });
    FCore->log().setMinimumInterval(kRedrawIntervalMs);

    // The router's forwarding follows the server's start and stop; its lines go to the log.
    PortMappingLink::Hooks mapping;
    mapping.enabled = [ports] { return !ports() || checked(ports()->PortMappingBox); };
    mapping.manualAddress = [] {
        return Windows::IPConfigForm && Windows::IPConfigForm->IPRadioGroup->ItemIndex() != 0;
    };
    mapping.announceAddress = [this](const QString& address) {
        MappedAddress = address;
        ShowAddress(IPLabel->text());
    };
    mapping.setStatusText = [this](const QString& status) { ShowMappingStatus(status); };
    FPortMapping =
        new PortMappingLink(*FtpServer1, FCore->control(), FCore->log(), *PortMapper1, mapping, this);
    return *FCore;
}

void TFtpServerForm::ShowMappingStatus(const QString& status) {
    // The panel grows by the label's line while it is shown, and keeps its design height otherwise.
    constexpr int kPanelHeight = 149;
    MappingLabel->setText(status);
    MappingLabel->setVisible(!status.isEmpty());
    Panel1->setFixedHeight(status.isEmpty() ? kPanelHeight
                                            : MappingLabel->geometry().bottom() + 1 + (kPanelHeight - 142));
}

// --- Server control and status ---------------------------------------------------------------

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
    return true;
}

void TFtpServerForm::StartServer() {
    if (!ReadyToStart()) return;
    Core().control().StartServer();
}

void TFtpServerForm::StopServer() {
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
    if (Windows::AccessRightsForm) Windows::AccessRightsForm->show();
    StartServer();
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
    if (!window) window = new ReachabilityForm(this);
    window->show();
    window->raise();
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
        if (facts.ports.isEmpty() && facts.controlPort > 0) {
            facts.ports = {facts.controlPort};
            for (int i = 0; i < FtpServer1->PasvPortRangeSize(); ++i)
                facts.ports.append(FtpServer1->PasvPortRangeStart() + i);
        }
        facts.mappingSwitchedOff =
            Windows::PortConfigForm && !checked(Windows::PortConfigForm->PortMappingBox);
        facts.reportPage = WebAddresses::AddressReportPage();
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
