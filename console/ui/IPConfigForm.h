#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class RadioGroup;

// "IP Configuration": whether the address given to friends is detected or typed in.
//
// The dialog writes the chosen address into the main window's address label and reads the main
// window's address list; both are reached through the two functions that the main window hands over
// with ConnectMainWindow().
class TIPConfigForm : public QWidget {
    Q_OBJECT
public:
    explicit TIPConfigForm(QWidget* parent = nullptr);

    static constexpr int DesignWidth = 319;
    static constexpr int DesignHeight = 374;
    static constexpr const char* StateSection = "Window - IP";

    // lastListedAddress: the last line of the main window's address list (IPmemo) as it stands.
    // setAddressLabel: puts a text into the main window's address label (IPLabel).
    void ConnectMainWindow(std::function<QString()> lastListedAddress,
                           std::function<void(const QString&)> setAddressLabel);

    // The address mode: item 0 "Auto Detect Direct Connections", item 1 "Manually Set Shared Router IP".
    RadioGroup* IPRadioGroup;
    QLabel* Label1;
    QLineEdit* Manual_IPBox;
    QLabel* Label2; // shown in manual mode only
    QPushButton* BitBtn1;

    // The handlers, bound to their controls' events; the sender is the control (or this window).
    // Applies the address mode: manual lets the address be typed and shows it in the address label;
    // automatic fills the box with the last detected address, read-only on grey, and shows that.
    void IPRadioGroupClick(QObject* Sender);
    void BitBtn1Click(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::function<QString()> lastListedAddress_;
    std::function<void(const QString&)> setAddressLabel_;
};
