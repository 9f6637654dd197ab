// The main window's wiring of its ConsoleCore: which controls the core reads (at the moment of
// each decision or start), where it draws the status and the log, and the router link that
// follows the server's start and stop. Made once, by the constructor.
#include "ui/FtpServerForm.h"

#include "WebSideControl.h"
#include "core/PortMappingLink.h"
#include "ui/AccessRightsForm.h"
#include "ui/AppWindows.h"
#include "ui/ClickLabel.h"
#include "ui/Colours.h"
#include "ui/FormLook.h"
#include "ui/IPConfigForm.h"
#include "ui/LogPane.h"
#include "ui/MaskEdit.h"
#include "ui/PortConfigForm.h"
#include "ui/RadioGroup.h"
#include "ui/RedrawThrottle.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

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

TPortConfigForm* portDialog() {
    return Windows::PortConfigForm;
}

} // namespace

ConsoleCore& TFtpServerForm::Core() {
    return *FCore;
}

void TFtpServerForm::CreateCore() {
    InfoMemo->setMaximumBlockCount(kLogPaneCapacity);
    FLogPane = new LogPane(InfoMemo);
    FCore = std::make_unique<ConsoleCore>(*FtpServer1, SharingFromControls(), StartFromControls(),
                                          StatusOnControls(),
                                          [this](const QStringList& lines) { FLogPane->append(lines); });
    FCore->log().setMinimumInterval(kRedrawIntervalMs);
    LinkPortMapping();
    FWebSide = std::make_unique<WebSideControl>(*FCore, *FtpServer1, [] {
        return portDialog() && portDialog()->WebPortBox ? text(portDialog()->WebPortBox) : QString();
    });
    FWebSide->SetReachedAt([this](const std::string& peer) {
        return FPortMapping ? FPortMapping->WebReachedAt(QString::fromStdString(peer)).toStdString()
                            : std::string();
    });
}

ConsoleSettings TFtpServerForm::SharingFromControls() {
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
    settings.encryption = EncryptionFromControls();
    return settings;
}

StartSettings TFtpServerForm::StartFromControls() {
    StartSettings start;
    start.portText = [] { return portDialog() ? text(portDialog()->FTPPortBox) : QString(); };
    start.pasvRangeText = [] { return portDialog() ? text(portDialog()->PASVRangeBox) : QString(); };
    start.maxClientsText = [] { return portDialog() ? text(portDialog()->MaxClientsBox) : QString(); };
    start.addressText = [this] { return IPLabel->text(); };
    return start;
}

StatusView TFtpServerForm::StatusOnControls() {
    StatusView view;
    view.showLight = [this](bool green) {
        GreenImage->setVisible(green);
        RedImage->setVisible(!green);
    };
    view.setStatusText = [this](const QString& status) { StatusLabel->setText(status); };
    view.setStatusColour = [this](StatusColour colour) {
        const QColor c = colour == StatusColour::Green ? Colours::Green() : Colours::Red();
        for (QWidget* label : {static_cast<QWidget*>(StatusLabel), static_cast<QWidget*>(BracketLabel),
                               static_cast<QWidget*>(IPLabel), static_cast<QWidget*>(PortLabel),
                               static_cast<QWidget*>(ClientCountLabel)})
            FormLook::SetTextColour(label, c);
    };
    view.setPortText = [this](const QString& port) { ShowPort(port); };
    // Under a stream of logins the count changes twice per login: its text is kept current, its
    // redraw follows at most every kRedrawIntervalMs.
    auto* countRedraw = new RedrawThrottle(ClientCountLabel, kRedrawIntervalMs);
    view.setClientCountText = [this, countRedraw](const QString& count) {
        if (count == ClientCountLabel->text()) return;
        countRedraw->aboutToChange();
        ClientCountLabel->setText(count);
    };
    view.repaintNow = [this] { repaint(); };
    return view;
}

void TFtpServerForm::LinkPortMapping() {
    // The router's forwarding follows the server's start and stop; its lines go to the log.
    PortMappingLink::Hooks mapping;
    mapping.enabled = [] { return !portDialog() || checked(portDialog()->PortMappingBox); };
    mapping.manualAddress = [] {
        return Windows::IPConfigForm && Windows::IPConfigForm->IPRadioGroup->ItemIndex() != 0;
    };
    mapping.announceAddress = [this](const QString& address) {
        MappedAddress = address;
        ShowAddress(IPLabel->text());
    };
    mapping.setStatusText = [this](const QString& status) { ShowMappingStatus(status); };
    mapping.webPort = [this] { return FWebSide ? FWebSide->PortText().toInt() : 0; };
    FPortMapping =
        new PortMappingLink(*FtpServer1, FCore->control(), FCore->log(), *PortMapper1, mapping, this);
}
