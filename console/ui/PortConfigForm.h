#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextEdit;
class MaskEdit;
class RadioGroup;

// "FTP Port Configuration": the control port, the client limit and the size of the passive port
// range. The values live in the controls; the main window reads them at each server start and the
// settings file loads and saves them.
class TPortConfigForm : public QWidget {
    Q_OBJECT
public:
    explicit TPortConfigForm(QWidget* parent = nullptr);

    static constexpr int DesignWidth = 409;
    static constexpr int DesignHeight = 492; // with the web page's port row
    static constexpr const char* StateSection = "Window - Port";

    // The port mode: item 0 "Use Default FTP Port (21)", item 1 "Manually Configure FTP Port".
    RadioGroup* FTPRadioGroup;
    QLabel* PortInUseNote;      // the port the server uses, and whether it was set by hand
    QLabel* PrivilegedPortNote; // why port 21 may not open on this system; shown in the default mode
    QLabel* Label1;
    QLabel* Label5;
    MaskEdit* MaxClientsBox; // two digits, "02"
    QLabel* Label7;
    QLabel* Label3;
    MaskEdit* FTPPortBox; // five digits, "62151"
    QLabel* Label8;
    QLabel* Label2; // the valid range, shown in manual mode only
    QLabel* Label4;
    MaskEdit* PASVRangeBox; // three digits, "010"
    QLabel* Label9;
    // The web page for browsers (HTTPS): its port, five digits; "00000" for none.
    QLabel* WebPortLabel;
    MaskEdit* WebPortBox; // "62162": the FTP port + 11, just after the default passive range
    QLabel* WebPortExample;
    // Whether Start asks the router to forward the control port and the passive range (UPnP-IGD or
    // NAT-PMP); on unless the user turns it off.
    QCheckBox* PortMappingBox;
    QTextEdit* Memo1;
    QPushButton* BitBtn1;

    static QString ValidRangeMessage() { return QStringLiteral("Valid Range = 00000 to 65,535."); }
    static QString DefaultPortText() { return QStringLiteral("00021"); }
    static QString PrivilegedPortText();
    // The note under the port mode; `port` -1 when the box holds no number.
    static QString PortInUseText(int port, bool manual);
    // The memo under the check box: the router is asked to forward the ports while the box is
    // ticked; forwarding them by hand is for a router that refuses, or with the box cleared. Its
    // example names the control port and the passive range after it (the passive ports start
    // one above the control port).
    static QString MemoText(int port, int rangeSize);
    static QString PortMappingCaption() {
        return QStringLiteral("Have the router forward these ports (UPnP / NAT-PMP)");
    }

    // The handlers, bound to their controls' events; the sender is the control (or this window).
    // Applies the port mode: manual shows the range and lets the port be typed; default fixes the port
    // box at "00021", read-only on grey. Each showing first sets the mode from the port box (21
    // is the default mode, any other port manual), so opening and closing the dialog never
    // changes the port.
    void FTPRadioGroupClick(QObject* Sender);
    // Range check when the focus leaves the port box.
    void FTPPortBoxExit(QObject* Sender);
    // Closes the dialog, unless a box is incomplete: then the box says so and keeps the focus.
    void BitBtn1Click(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The constructor's steps, in order.
    void CreateNotes();           // the port mode and the two notes above the boxes
    void CreatePortRows();        // the boxes with their titles and examples
    void CreateMappingControls(); // the router check box, its memo and OK
    void LayOutControls();
    void ChainTabOrder();
    void BindHandlers();

    // The box's number, or -1.
    static int PortNumber(const QString& text);
    void ModeFollowsPort();
    void ShowPortsInUse();
};
