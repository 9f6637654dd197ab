#pragma once

#include "FtpServer.h"
#include "core/ConsoleCore.h"
#include "core/PasswordStore.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class LogPane;
class PortMapper;
class PortMappingLink;
class ClickLabel;
class TrayIcon;
class EncryptionForm;
class WebSideControl;
class CertificateAutomation;

// The main window: the shared folder, the password, the server's start and stop with its status
// line, the activity log, the menus, and the server component FtpServer1, whose events its
// ConsoleCore (see Core()) answers.
class TFtpServerForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TFtpServerForm(QWidget* parent = nullptr);
    ~TFtpServerForm() override;

    static constexpr int DesignLeft = 459;
    static constexpr int DesignTop = 202;
    static constexpr int DesignWidth = 421;
    static constexpr int DesignHeight = 402;
    static constexpr const char* StateSection = "Window - Main";
    static QString Caption() { return QStringLiteral("Corvale - Free Version"); }

    // What closing does; FormClose may change it to caNone (the window stays open).
    enum CloseAction { caNone, caHide, caFree, caMinimize };

    // --- Controls ---
    QFrame* Panel1;
    QPushButton* ShareButton;
    QLineEdit* eHomeDir;
    QLabel* Label2;
    QLineEdit* ePassword;
    QPushButton* Startbutton;
    QPushButton* StopButton;
    QPushButton* MailButton;
    ClickLabel* GreenImage;
    ClickLabel* RedImage;
    QLabel* StatusLabel;
    ClickLabel* IPLabel;
    QLabel* BracketLabel; // "[" before an IPv6 address while its port follows
    QLabel* PortLabel;    // ":62151" after the address while the server listens on a port other than 21
                          // ("]:62151" after an IPv6 address)
    QLabel* ClientCountLabel;
    // Under the status line while the router forwards the control port: "reachable through the
    // router at 203.0.113.5:62151"; hidden otherwise.
    QLabel* MappingLabel;
    // Encryption (FtpServerFormEncryption.cpp): the one line at the window's foot, the window
    // with the setting and the certificate files, and its menu item.
    QLabel* EncryptionLabel = nullptr;
    // Under it (FtpServerFormCertificate.cpp): which certificate is in force, until when, and
    // what the friend's program shows with it.
    QLabel* CertificateLabel = nullptr;
    EncryptionForm* EncryptionForm1 = nullptr;
    QAction* Encryption1 = nullptr;
    QPlainTextEdit* InfoMemo;
    QPlainTextEdit* IPmemo; // never visible: the list of the computer's own addresses

    // --- Main menu ---
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* MnuStartServer;
    QAction* MnuStopServer;
    QAction* N1;
    QAction* MnuQuit;
    QMenu* Tools1;
    QAction* Cleardisplay1;
    QAction* MnuListClients;
    QAction* EmailLink1;
    QAction* ReachabilityCheck1; // "Can my friend reach me?"
    QMenu* Configure;
    QAction* AccessRights1;
    QAction* Sharedirectory1;
    QAction* IP_Override;
    QAction* FTPPort1;
    QAction* miTrayIcon; // a check item; it toggles its own check mark when clicked
    QMenu* About1;
    QAction* Vantrellcom1;
    QAction* WhatismyIP1;
    QAction* OnlineManual1;

    // --- Pop-up menu of the tray icon ---
    QMenu* PopUpMenu;
    QAction* piOpen;
    QAction* Exit1;

    // --- The server component ---
    TFtpServer* FtpServer1;
    // Forwards the server's ports through the router while it runs (see PortMappingLink).
    PortMapper* PortMapper1;

    // --- State ---
    bool SettingsLoaded = false;
    bool InTrayMode = false;
    // The notification-area icon of tray mode (made at the first toggle, kept for the removal).
    TrayIcon* TrayIconData = nullptr;

    // --- Start-up and end (this window) ---
    void FormCreate();
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, CloseAction& Action);
    void MnuQuitClick(QObject* Sender);
    void Exit1Click(QObject* Sender);
    void ImagesDblClick(QObject* Sender);
    void ApplicationMinimize(QObject* Sender);
    void AccessRights1Click(QObject* Sender);
    void IP_OverrideClick(QObject* Sender);
    void OnlineManual1Click(QObject* Sender);
    void WhatismyIP1Click(QObject* Sender);
    void Vantrellcom1Click(QObject* Sender);

    // --- Settings file ---
    // Loads Brindle.ini into the controls of all windows (first showing only).
    void LoadSettings();
    // Writes every setting from the controls; raises ProfileWriteError when a key cannot be written.
    void SaveSettings();

    // --- Server control and status ---
    // The server's owner without widgets (policy, log lines, status), reading this window's and
    // the dialogs' controls at each decision. Made by the constructor (CreateCore).
    ConsoleCore& Core();
    // The port friends must use: the listener's while the server listens, else the port box's.
    QString ListeningPort() const;
    // The web page's port while it runs beside the server; empty otherwise.
    QString WebPagePort() const;
    // False, with a message box naming the reason, when the server must not start: no password,
    // a password with a blank at either end, or a shared folder that does not exist or cannot be
    // read.
    bool ReadyToStart();
    void StartServer();
    void StopServer();
    void UpdateClientCount();
    void ShareButtonClick(QObject* Sender);
    void StartbuttonClick(QObject* Sender);
    void StopButtonClick(QObject* Sender);
    void MnuStartServerClick(QObject* Sender);
    void MnuStopServerClick(QObject* Sender);
    void MnuListClientsClick(QObject* Sender);
    void FTPPort1Click(QObject* Sender);
    void ReachabilityCheck1Click(QObject* Sender);

    // --- Activity log ---
    void Cleardisplay1Click(QObject* Sender);

    // --- Invitation e-mail ---
    void MailButtonClick(QObject* Sender);
    void EmailLink1Click(QObject* Sender);

    // --- Tray mode ---
    // Runs after miTrayIcon's check mark has changed (a click on the item changes it; code that
    // wants a click calls miTrayIcon->trigger()).
    void miTrayIconClick(QObject* Sender);
    void piOpenClick(QObject* Sender);
    // True while minimising hides the window into the icon: tray mode is on and the desktop
    // shows the icon.
    bool HidesIntoTray() const;
    void RemoveTrayIcon();

    // --- Address discovery ---
    void RefreshIPLabel();
    // Shows the address friends get in the address label: `chosen` (detected or typed), or the
    // router's external address while a mapping gives one and the address is not typed by hand.
    void ShowAddress(const QString& chosen);
    // The certificate line (also in "Can my friend reach me?").
    QString CertificateLineText();
    // The automatic public certificate, obtained once the router has said a public address.
    CertificateAutomation& Certificates();

    // The router's external address while the server runs through a mapping; empty otherwise.
    QString MappedAddress;
    // Shows ":62151" (or nothing) after the address, an IPv6 address in brackets before it.
    void ShowPort(const QString& portPart);
    QString ShownPort;
    void IPLabelClick(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void BindHandlers();

    // The core's wiring (FtpServerFormCore.cpp): the core with the log pane, from the three sets
    // of controls it reads or draws on, and the router link.
    void CreateCore();
    ConsoleSettings SharingFromControls(); // shared folder, password, rights
    EncryptionSettings EncryptionFromControls();
    void CreateEncryption();
    void CreateCertificateAutomation();
    void ShowEncryption();             // the line at the foot and the window's state
    StartSettings StartFromControls(); // port, passive range, client limit, address
    StatusView StatusOnControls();     // light, status line, port, user count
    void LinkPortMapping();

    PasswordStore Passwords;
    std::unique_ptr<ConsoleCore> FCore;
    std::unique_ptr<WebSideControl> FWebSide;             // the web page for browsers, beside the FTP server
    std::unique_ptr<CertificateAutomation> FCertificates; // after FCore: it puts certificates in force
    LogPane* FLogPane = nullptr;                          // feeds InfoMemo; a child of it
    PortMappingLink* FPortMapping = nullptr;
    void ShowMappingStatus(const QString& text);
};
