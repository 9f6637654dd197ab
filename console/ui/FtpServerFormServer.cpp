// The main window's server side: server control and status, the activity log and the access
// policy, bound to FtpServer1's events and to the buttons and menu items that drive the server.
// The bodies come with the widget-free server control, log line and policy classes of core/.
#include "ui/FtpServerForm.h"

// --- Server control and status ---------------------------------------------------------------
// filled by server control

void TFtpServerForm::StartServer() {}

void TFtpServerForm::StopServer() {}

void TFtpServerForm::UpdateClientCount() {}

void TFtpServerForm::ShareButtonClick(QObject*) {}

void TFtpServerForm::StartbuttonClick(QObject*) {}

void TFtpServerForm::StopButtonClick(QObject*) {}

void TFtpServerForm::MnuStartServerClick(QObject*) {}

void TFtpServerForm::MnuStopServerClick(QObject*) {}

void TFtpServerForm::MnuListClientsClick(QObject*) {}

void TFtpServerForm::FTPPort1Click(QObject*) {}

void TFtpServerForm::FtpServer1Start(TFtpServer&) {}

void TFtpServerForm::FtpServer1Stop(TFtpServer&) {}

// --- Activity log ----------------------------------------------------------------------------
// filled by log

void TFtpServerForm::Cleardisplay1Click(QObject*) {}

void TFtpServerForm::FtpServer1ClientConnect(TFtpServer&, TFtpCtrlSocket&, uint16_t) {}

void TFtpServerForm::FtpServer1ClientDisconnect(TFtpServer&, TFtpCtrlSocket&, uint16_t) {}

void TFtpServerForm::FtpServer1ClientCommand(TFtpServer&, TFtpCtrlSocket&, TFtpString&, TFtpString&,
                                             TFtpString&) {}

void TFtpServerForm::FtpServer1AnswerToClient(TFtpServer&, TFtpCtrlSocket&, TFtpString&) {}

void TFtpServerForm::FtpServer1StorSessionConnected(TFtpServer&, TFtpCtrlSocket&, TAsyncSocket&, uint16_t) {}

void TFtpServerForm::FtpServer1StorSessionClosed(TFtpServer&, TFtpCtrlSocket&, TAsyncSocket&, uint16_t) {}

void TFtpServerForm::FtpServer1RetrDataSent(TFtpServer&, TFtpCtrlSocket&, TAsyncSocket&, uint16_t) {}

// --- Access policy (with its log lines) ------------------------------------------------------
// filled by policy

void TFtpServerForm::FtpServer1Authenticate(TFtpServer&, TFtpCtrlSocket&, const TFtpString&,
                                            const TFtpString&, bool& Authenticated) {
    // Nobody logs in until the policy is in place.
    Authenticated = false;
}

void TFtpServerForm::FtpServer1ChangeDirectory(TFtpServer&, TFtpCtrlSocket&, const TFtpString&,
                                               bool& Allowed) {
    Allowed = false;
}

void TFtpServerForm::FtpServer1MakeDirectory(TFtpServer&, TFtpCtrlSocket&, const TFtpString&, bool& Allowed) {
    Allowed = false;
}

void TFtpServerForm::FtpServer1BuildDirectory(TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool) {}

void TFtpServerForm::FtpServer1AlterDirectory(TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool) {}

void TFtpServerForm::FtpServer1RetrSessionConnected(TFtpServer&, TFtpCtrlSocket&, TAsyncSocket&, uint16_t) {}

void TFtpServerForm::FtpServer1RetrSessionClosed(TFtpServer&, TFtpCtrlSocket&, TAsyncSocket&, uint16_t) {}

void TFtpServerForm::FtpServer1ValidatePut(TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool& Allowed) {
    Allowed = false;
}

void TFtpServerForm::FtpServer1ValidateDele(TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool& Allowed) {
    Allowed = false;
}

void TFtpServerForm::FtpServer1ValidateRmd(TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool& Allowed) {
    Allowed = false;
}

void TFtpServerForm::FtpServer1ValidateRnFr(TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool& Allowed) {
    Allowed = false;
}

void TFtpServerForm::FtpServer1ValidateRnTo(TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool& Allowed) {
    Allowed = false;
}

void TFtpServerForm::FtpServer1ValidateGet(TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool& Allowed) {
    Allowed = false;
}

void TFtpServerForm::FtpServer1ValidateSize(TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool& Allowed) {
    Allowed = false;
}
