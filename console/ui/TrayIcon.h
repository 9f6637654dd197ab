#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QSystemTrayIcon;

// The program's icon in the desktop's notification area while tray mode is on: the application's
// icon with the application title as tip, a pop-up menu on the right button, and a signal for a
// double-click with the left button. Single clicks and other mouse actions do nothing.
//
// Adding never fails loudly: where the desktop has no notification area the icon simply does not
// appear, and IsShownInTray() tells the window not to hide itself into a tray that is not there.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // The tip holds at most this many characters.
    static constexpr int MaxTipLength = 63;

    // Puts the icon into the notification area with the tip and the pop-up menu (not owned).
    void Add(const QIcon& icon, const QString& tip, QMenu* popUpMenu);
    // Takes the icon away again; nothing happens when it is not there.
    void Remove();

    // Between Add and Remove.
    bool IsAdded() const;
    // Added and the desktop has a notification area that shows it.
    bool IsShownInTray() const;
    QString Tip() const;
    QSystemTrayIcon* Icon() const { return icon_; }

    // Whether the desktop has a notification area. Tests may replace the question.
    static bool NotificationAreaAvailable();
    static void SetNotificationAreaCheck(std::function<bool()> check);

signals:
    // A double-click with the left button on the icon.
    void DoubleClicked();

private:
    QSystemTrayIcon* icon_ = nullptr;
};
