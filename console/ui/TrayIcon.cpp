/*
 * Wraps a QSystemTrayIcon that exists from Add to Remove and turns its double-click into a signal.
 * Add creates the icon even where there is no notification area and leaves it hidden, so IsAdded
 * and IsShownInTray can differ. The availability question goes through one replaceable function
 * shared by all instances.
 */
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {

std::function<bool()>& AvailabilityCheck() {
    static std::function<bool()> check;
    return check;
}

} // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {}

TrayIcon::~TrayIcon() {
    Remove();
}

void TrayIcon::Add(const QIcon& icon, const QString& tip, QMenu* popUpMenu) {
    // A second Add replaces the earlier icon instead of leaving two.
    Remove();
    icon_ = new QSystemTrayIcon(this);
    icon_->setObjectName(QStringLiteral("TrayIcon"));
    // A program without an icon of its own still needs something to click on.
    icon_->setIcon(icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_ComputerIcon) : icon);
    icon_->setToolTip(tip.left(MaxTipLength));
    icon_->setContextMenu(popUpMenu);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) emit DoubleClicked();
    });
    if (NotificationAreaAvailable()) icon_->show();
}

void TrayIcon::Remove() {
    if (!icon_) return;
    icon_->hide();
    // The menu belongs to the caller, so it is detached here and not deleted.
    icon_->setContextMenu(nullptr);
    delete icon_;
    icon_ = nullptr;
}

bool TrayIcon::IsAdded() const {
    return icon_ != nullptr;
}

bool TrayIcon::IsShownInTray() const {
    return icon_ && icon_->isVisible() && NotificationAreaAvailable();
}

QString TrayIcon::Tip() const {
    return icon_ ? icon_->toolTip() : QString();
}

bool TrayIcon::NotificationAreaAvailable() {
    // An empty function means that no replacement was set, and Qt is asked.
    const auto& check = AvailabilityCheck();
    return check ? check() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::SetNotificationAreaCheck(std::function<bool()> check) {
    AvailabilityCheck() = std::move(check);
}
