// The main window: construction, layout, menus, event bindings, start-up and the ways it ends.
#include "ui/FtpServerForm.h"

#include "WebSideControl.h"

#include "core/AddressDiscovery.h"
#include "core/CertificateAutomation.h"
#include "core/PortMapper.h"
#include "core/SettingsLocation.h"
#include "ui/AboutBox.h"
#include "ui/AccessRightsForm.h"
#include "ui/AppWindows.h"
#include "ui/BrowserForm.h"
#include "ui/ClickLabel.h"
#include "ui/Colours.h"
#include "ui/FormLook.h"
#include "ui/HandlerErrors.h"
#include "ui/HelpForm.h"
#include "ui/IPConfigForm.h"
#include "ui/MailWizSenderForm.h"
#include "ui/RadioGroup.h"
#include "ui/StatusLights.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Hands back the pointer it was given, with its own type, so a widget can be made, named and
// stored in one expression.
template <class Widget> Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A push button at its design place, widened when the platform's font needs more room.
QPushButton* newButton(const char* name, const QString& text, QRect place, QWidget* parent) {
    auto* button = named(new QPushButton(text, parent), name);
    // The design width is a lower limit: with a design width of 89, a size hint of 97 gives 97,
    // while a hint of 70 leaves 89.
    place.setWidth(std::max(place.width(), button->sizeHint().width()));
    button->setGeometry(place);
    return button;
}

QAction* newItem(QMenu* menu, const char* name, const QString& caption) {
    auto* action = named(menu->addAction(caption), name);
    return action;
}

} // namespace

// The steps build on each other. CreateControls and CreateMenus make the widgets and actions, the
// core and the encryption part follow, and BindHandlers connects what then exists. FormCreate
// comes last and sets the first visible state. The settings are not read here but at the first
// showing, in FormShow.
TFtpServerForm::TFtpServerForm(QWidget* parent)
    : QMainWindow(parent), Passwords(SettingsLocation::keyFile()) {
    setObjectName(QStringLiteral("FtpServerForm"));
    setWindowTitle(Caption());
    setFont(FormLook::FormFont());
    setGeometry(DesignLeft, DesignTop, DesignWidth, DesignHeight);

    FtpServer1 = named(new TFtpServer(this), "FtpServer1");
    FtpServer1->Addr = "0.0.0.0";
    FtpServer1->Port = "62151";
    FtpServer1->Banner = "220 FTP Server ready";
    FtpServer1->UserData = 0;
    FtpServer1->MaxClients = 0;
    // A start of 62152 and a size of 100 span the ports 62152 to 62251, directly above the control
    // port 62151.
    FtpServer1->SetPasvPortRangeStart(62152);
    FtpServer1->SetPasvPortRangeSize(100);
    PortMapper1 = named(new PortMapper(this), "PortMapper1");

    CreateControls();
    CreateMenus();
    CreateCore();
    Core().BindAll();
    CreateEncryption();
    BindHandlers();
    FormCreate();
}

// Deleting the server also takes it out of this window's list of children, so the QObject
// destructor, which later deletes the children that remain, does not meet it a second time.
TFtpServerForm::~TFtpServerForm() {
    // The server goes first, while the controls its events touch still exist.
    delete FtpServer1;
    FtpServer1 = nullptr;
}

// Puts a panel of fixed height above the log. Inside the panel the widgets stand at fixed design
// coordinates, apart from the status line, which has a layout of its own; the log has the column's
// stretch and takes the height that is left.
void TFtpServerForm::CreateControls() {
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(client);

    Panel1 = named(new QFrame(client), "Panel1");
    Panel1->setFixedHeight(149);
    FormLook::SetBackground(Panel1, Colours::SkyBlue());
    // The focus frame and the edit boxes' selection are drawn in the highlight colour: a dark one
    // keeps the keyboard focus visible on the light blue.
    QPalette focus = Panel1->palette();
    focus.setColor(QPalette::Highlight, Colours::Navy());
    Panel1->setPalette(focus);
    column->addWidget(Panel1);

    ShareButton = newButton("ShareButton", QStringLiteral("Share Directory"), {16, 8, 89, 25}, Panel1);

    eHomeDir = named(new QLineEdit(Panel1), "eHomeDir");
    eHomeDir->setGeometry(120, 8, 253, 21);
    eHomeDir->setFocusPolicy(Qt::ClickFocus); // skipped by the Tab key

    Label2 = named(new QLabel(QStringLiteral("Access Password"), Panel1), "Label2");
    Label2->setFont(FormLook::FormFont(8, true));
    Label2->move(124, 56);
    Label2->adjustSize();

    ePassword = named(new QLineEdit(Panel1), "ePassword");
    ePassword->setGeometry(232, 52, 141, 21);
    ePassword->setEchoMode(QLineEdit::Password);
    ePassword->setToolTip(QStringLiteral("No Leading or Trailing Spaces"));

    Startbutton = newButton("Startbutton", QStringLiteral("Start Server"), {16, 48, 89, 25}, Panel1);
    StopButton = newButton("StopButton", QStringLiteral("Stop Server"), {16, 88, 89, 25}, Panel1);
    MailButton = newButton("MailButton", QStringLiteral("Email Link"), {236, 88, 139, 25}, Panel1);

    GreenImage = named(new ClickLabel(Panel1), "GreenImage");
    GreenImage->setPixmap(StatusLights::Green());
    GreenImage->setGeometry(16, 120, StatusLights::kWidth, StatusLights::kHeight);
    RedImage = named(new ClickLabel(Panel1), "RedImage");
    RedImage->setPixmap(StatusLights::Red());
    RedImage->setGeometry(32, 120, StatusLights::kWidth, StatusLights::kHeight);

    // The status line: three labels that read as one sentence ("Server is Running @ 10.0.0.5 with
    // 2 users"). They follow each other from the status label's place, so that a wider font or a
    // long address never makes them overlap.
    auto* statusLine = new QWidget(Panel1);
    // The line starts at x 52, right of the lights, and its width leaves 4 pixels free at the
    // right edge of the design width.
    statusLine->setGeometry(52, 124, DesignWidth - 52 - 4, 18);
    auto* row = new QHBoxLayout(statusLine);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    StatusLabel = named(new QLabel(QStringLiteral("Server is Stopped @   "), statusLine), "StatusLabel");
    // An IPv6 address before its port is written in brackets, as in a link: "[fd99::2]:62151".
    BracketLabel = named(new QLabel(QStringLiteral("["), statusLine), "BracketLabel");
    BracketLabel->setVisible(false);
    IPLabel = named(new ClickLabel(statusLine), "IPLabel");
    IPLabel->setText(QStringLiteral("IP Address"));
    PortLabel = named(new QLabel(statusLine), "PortLabel");
    PortLabel->setVisible(false);
    ClientCountLabel = named(new QLabel(QStringLiteral("with 0 users"), statusLine), "ClientCountLabel");
    // The braces need one element type, and IPLabel is a ClickLabel, hence the casts to QLabel*.
    for (QLabel* label : {static_cast<QLabel*>(StatusLabel), BracketLabel, static_cast<QLabel*>(IPLabel),
                          PortLabel, ClientCountLabel}) {
        label->setFont(FormLook::FormFont(9, true));
        label->setTextFormat(Qt::PlainText);
        FormLook::SetTextColour(label, Colours::Red());
        row->addWidget(label);
    }
    // Blanks at the edges of the labels' texts count, as in the one sentence they form.
    StatusLabel->setMinimumWidth(StatusLabel->fontMetrics().horizontalAdvance(StatusLabel->text()));
    // A left margin one blank wide separates "with 0 users" from the address or port before it, as
    // the row itself has no spacing.
    ClientCountLabel->setContentsMargins(StatusLabel->fontMetrics().horizontalAdvance(u' '), 0, 0, 0);
    // The stretch takes the spare width, so the labels stay together at the left instead of
    // spreading over the line.
    row->addStretch(1);

    MappingLabel = named(new QLabel(Panel1), "MappingLabel");
    MappingLabel->setGeometry(52, 142, DesignWidth - 52 - 4, 16);
    MappingLabel->setFont(FormLook::FormFont(8, true));
    MappingLabel->setTextFormat(Qt::PlainText);
    FormLook::SetTextColour(MappingLabel, Colours::Green());
    MappingLabel->setVisible(false);

    InfoMemo = named(new QPlainTextEdit(client), "InfoMemo");
    InfoMemo->setFont(FormLook::LogFont());
    InfoMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    InfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    InfoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    InfoMemo->setFocusPolicy(Qt::ClickFocus); // skipped by the Tab key
    column->addWidget(InfoMemo, 1);

    // Never laid out for the user but kept hidden as a holder of text: RefreshIPLabel writes the
    // local addresses into it, one to a line.
    IPmemo = named(new QPlainTextEdit(Panel1), "IPmemo");
    IPmemo->setGeometry(180, 176, 185, 89);
    IPmemo->setVisible(false);
    IPmemo->setFocusPolicy(Qt::NoFocus);

    // Tab order: ShareButton, ePassword, Startbutton, StopButton, MailButton.
    setTabOrder(ShareButton, ePassword);
    // Each call puts its second widget directly after its first, so the pairs have to be given in
    // this order to form one chain.
    setTabOrder(ePassword, Startbutton);
    setTabOrder(Startbutton, StopButton);
    setTabOrder(StopButton, MailButton);
}

// Only makes the entries; BindHandlers gives them their actions, so a new entry needs a line there
// too.
void TFtpServerForm::CreateMenus() {
    MainMenu1 = named(menuBar(), "MainMenu1");

    File1 = named(MainMenu1->addMenu(QStringLiteral("&Start")), "File1");
    MnuStartServer = newItem(File1, "MnuStartServer", QStringLiteral("&Start server"));
    MnuStopServer = newItem(File1, "MnuStopServer", QStringLiteral("S&top server"));
    N1 = named(File1->addSeparator(), "N1");
    MnuQuit = newItem(File1, "MnuQuit", QStringLiteral("&Quit"));

    Tools1 = named(MainMenu1->addMenu(QStringLiteral("&Tools")), "Tools1");
    Cleardisplay1 = newItem(Tools1, "Cleardisplay1", QStringLiteral("&Clear display"));
    MnuListClients = newItem(Tools1, "MnuListClients", QStringLiteral("&List clients"));
    EmailLink1 = newItem(Tools1, "EmailLink1", QStringLiteral("&Email Link"));
    ReachabilityCheck1 = newItem(Tools1, "ReachabilityCheck1", QStringLiteral("Can my friend &reach me?"));

    Configure = named(MainMenu1->addMenu(QStringLiteral("&Configure")), "Configure");
    AccessRights1 = newItem(Configure, "AccessRights1", QStringLiteral("&Access Rights"));
    Sharedirectory1 = newItem(Configure, "Sharedirectory1", QStringLiteral("&Share directory"));
    IP_Override = newItem(Configure, "IP_Override", QStringLiteral("&IP Override"));
    FTPPort1 = newItem(Configure, "FTPPort1", QStringLiteral("&FTP Port"));
    miTrayIcon = newItem(Configure, "miTrayIcon", QStringLiteral("&View as System Tray Icon"));
    // A checkable action flips its mark before triggered goes out, so the handler already sees the
    // new state. setChecked() alone emits no triggered and so does not run the handler.
    miTrayIcon->setCheckable(true);
    miTrayIcon->setChecked(false);

    About1 = named(MainMenu1->addMenu(QStringLiteral("&Help")), "About1");
    Vantrellcom1 = newItem(About1, "Vantrellcom1", QStringLiteral("&About"));
    WhatismyIP1 = newItem(About1, "WhatismyIP1", QStringLiteral("What is my I.P. ?"));
    OnlineManual1 = newItem(About1, "OnlineManual1", QStringLiteral("&Online"));

    // This menu is not part of the menu bar: the window owns it, and it has to be popped up
    // explicitly.
    PopUpMenu = named(new QMenu(this), "PopUpMenu");
    piOpen = newItem(PopUpMenu, "piOpen", QStringLiteral("Open"));
    Exit1 = newItem(PopUpMenu, "Exit1", QStringLiteral("Exit"));
}

// Needs the widgets and actions to exist, as their pointers are passed on here. Some handlers
// serve two senders: both lights share ImagesDblClick, and the Share button and its menu entry
// share ShareButtonClick.
void TFtpServerForm::BindHandlers() {
    using HandlerErrors::bind;
    using Self = TFtpServerForm;
    bind(ShareButton, &QPushButton::clicked, this, &Self::ShareButtonClick);
    bind(Startbutton, &QPushButton::clicked, this, &Self::StartbuttonClick);
    bind(StopButton, &QPushButton::clicked, this, &Self::StopButtonClick);
    bind(MailButton, &QPushButton::clicked, this, &Self::MailButtonClick);
    bind(GreenImage, &ClickLabel::DblClick, this, &Self::ImagesDblClick);
    bind(RedImage, &ClickLabel::DblClick, this, &Self::ImagesDblClick);
    bind(IPLabel, &ClickLabel::Click, this, &Self::IPLabelClick);

    bind(MnuStartServer, &QAction::triggered, this, &Self::MnuStartServerClick);
    bind(MnuStopServer, &QAction::triggered, this, &Self::MnuStopServerClick);
    bind(MnuQuit, &QAction::triggered, this, &Self::MnuQuitClick);
    bind(Cleardisplay1, &QAction::triggered, this, &Self::Cleardisplay1Click);
    bind(MnuListClients, &QAction::triggered, this, &Self::MnuListClientsClick);
    bind(EmailLink1, &QAction::triggered, this, &Self::EmailLink1Click);
    bind(ReachabilityCheck1, &QAction::triggered, this, &Self::ReachabilityCheck1Click);
    bind(AccessRights1, &QAction::triggered, this, &Self::AccessRights1Click);
    bind(Sharedirectory1, &QAction::triggered, this, &Self::ShareButtonClick);
    bind(IP_Override, &QAction::triggered, this, &Self::IP_OverrideClick);
    bind(FTPPort1, &QAction::triggered, this, &Self::FTPPort1Click);
    bind(miTrayIcon, &QAction::triggered, this, &Self::miTrayIconClick);
    bind(Vantrellcom1, &QAction::triggered, this, &Self::Vantrellcom1Click);
    bind(WhatismyIP1, &QAction::triggered, this, &Self::WhatismyIP1Click);
    bind(OnlineManual1, &QAction::triggered, this, &Self::OnlineManual1Click);
    bind(piOpen, &QAction::triggered, this, &Self::piOpenClick);
    bind(Exit1, &QAction::triggered, this, &Self::Exit1Click);
}

// Sets the look of a stopped server: log empty, red light on, green light hidden.
void TFtpServerForm::FormCreate() {
    // ApplicationMinimize is reached through changeEvent() (the window's minimise).
    InfoMemo->clear();
    GreenImage->setVisible(false);
    RedImage->setVisible(true);
    // Moves the red light from x 32 to the green one's x 16. Both then lie on one spot, and
    // swapping their visibility looks like a single light changing colour.
    RedImage->move(GreenImage->pos());
}

// Qt sends a show event each time the window appears again, for instance after it was hidden in
// the tray, so FormShow must bear repeated calls.
void TFtpServerForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    HandlerErrors::guarded([this] { FormShow(this); });
}

void TFtpServerForm::FormShow(QObject*) {
    if (SettingsLoaded) return;
    // Set before loading, so that neither another show event during LoadSettings nor an error in
    // it makes the settings load a second time.
    SettingsLoaded = true;
    ShareButton->setFocus();
    LoadSettings();
}

// Lets FormClose decide through the action it may change. The default caFree closes the window and
// ends the program; caNone, set by FormClose or after an error, leaves the window open.
void TFtpServerForm::closeEvent(QCloseEvent* event) {
    CloseAction action = caFree;
    try {
        FormClose(this, action);
    } catch (const std::exception& error) {
        HandlerErrors::report(QString::fromUtf8(error.what()));
        // A failed stop or save keeps the window open, so the user sees the report and can try
        // again.
        action = caNone;
    }
    if (action == caNone) {
        event->ignore();
        return;
    }
    event->accept();
    // The main window closing ends the program, whatever other window is open.
    QCoreApplication::quit();
}

// In tray mode a close is only a minimise: the server keeps running and nothing is saved.
// Otherwise the server is stopped first and the settings saved after it; if stopping throws, the
// saving is skipped and closeEvent keeps the window open.
void TFtpServerForm::FormClose(QObject*, CloseAction& Action) {
    if (InTrayMode) {
        Action = caNone;
        showMinimized(); // to the tray, through ApplicationMinimize
        return;
    }
    StopServer();
    SaveSettings();
}

void TFtpServerForm::MnuQuitClick(QObject*) {
    // trigger() is used rather than setChecked(false) because it also emits triggered, which runs
    // miTrayIconClick.
    if (miTrayIcon->isChecked()) miTrayIcon->trigger(); // tray mode off: the close below really closes
    close();
}

// This way out does not pass through closeEvent or FormClose, so it does their work itself,
// stopping before saving, and removes the tray icon too.
void TFtpServerForm::Exit1Click(QObject*) {
    StopServer();
    SaveSettings();
    RemoveTrayIcon();
    // Ends the event loop at once: a quit request would first ask the windows to close, and in
    // tray mode the main window answers a close by minimising.
    QCoreApplication::exit(0);
}

// A double click on either light switches the server: the server's own state decides, not the
// light that was hit.
void TFtpServerForm::ImagesDblClick(QObject*) {
    if (FtpServer1->Active())
        StopServer();
    else
        StartServer();
}

void TFtpServerForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The same event type also reports maximising and restoring, so the minimised state is tested
    // as well.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        HandlerErrors::guarded([this] { ApplicationMinimize(this); });
}

// Hiding waits for a zero timer, so it happens after the window system's state change has been
// handled and not in the middle of it. With this window as the timer's context, the call is
// dropped if the window is destroyed first.
void TFtpServerForm::ApplicationMinimize(QObject*) {
    // In tray mode a minimised program has no taskbar button: only the tray icon is left.
    if (HidesIntoTray())
        QTimer::singleShot(0, this, [this] {
            // Asked again because the window may have been restored, or tray mode switched off,
            // before the timer fired.
            if (HidesIntoTray() && isMinimized()) hide();
        });
}

void TFtpServerForm::AccessRights1Click(QObject*) {
    Windows::AccessRightsForm->show();
}

void TFtpServerForm::IP_OverrideClick(QObject*) {
    Windows::IPConfigForm->show();
}

void TFtpServerForm::OnlineManual1Click(QObject*) {
    Windows::HelpForm->show();
}

void TFtpServerForm::WhatismyIP1Click(QObject*) {
    Windows::BrowserForm->show();
}

// exec() blocks until the box is closed, unlike the show() calls of the other windows, which
// return at once.
void TFtpServerForm::Vantrellcom1Click(QObject*) {
    Windows::AboutBox->exec();
}

// The addresses are looked up again before the mail window opens, so the address label is up to
// date by then. EmailLink1Click keeps the same order.
void TFtpServerForm::MailButtonClick(QObject*) {
    RefreshIPLabel();
    Windows::MailWizSenderForm->ShowFromButton();
}

void TFtpServerForm::EmailLink1Click(QObject*) {
    RefreshIPLabel();
    Windows::MailWizSenderForm->ShowFromMenu();
}

// Reads the local addresses afresh, keeps the list in IPmemo and lets ChosenAddress pick one from
// the radio choice, the manual box and the text shown so far. Windows::IPConfigForm must exist by
// now, because its controls are read here.
void TFtpServerForm::RefreshIPLabel() {
    const QStringList addresses = AddressDiscovery::LocalAddressList();
    IPmemo->setPlainText(addresses.join(u'\n'));
    const TIPConfigForm* ip = Windows::IPConfigForm;
    ShowAddress(AddressDiscovery::ChosenAddress(addresses, ip->IPRadioGroup->ItemIndex(),
                                                ip->Manual_IPBox->text(), IPLabel->text()));
}

void TFtpServerForm::ShowAddress(const QString& chosen) {
    const TIPConfigForm* ip = Windows::IPConfigForm;
    // A form that does not exist yet counts as index 0, so this can run before the other windows
    // are made.
    const bool typed = ip && ip->IPRadioGroup->ItemIndex() != 0;
    IPLabel->setText(MappedAddress.isEmpty() || typed ? chosen : MappedAddress);
    // The brackets depend on the address just set, so the remembered port is shown again.
    ShowPort(ShownPort);
}

void TFtpServerForm::ShowPort(const QString& portPart) {
    ShownPort = portPart;
    // Blanks are taken out before parsing. Text that is no address, such as the initial "IP
    // Address", has no IPv6 protocol and so gets no brackets.
    const bool bracketed = !portPart.isEmpty() && QHostAddress(IPLabel->text().remove(u' ')).protocol() ==
                                                      QAbstractSocket::IPv6Protocol;
    BracketLabel->setVisible(bracketed);
    PortLabel->setText(bracketed ? QLatin1Char(']') + portPart : portPart);
    PortLabel->setVisible(!portPart.isEmpty());
}

// A click on the address repeats the lookup, which picks up a network change since the last one.
void TFtpServerForm::IPLabelClick(QObject*) {
    RefreshIPLabel();
}
