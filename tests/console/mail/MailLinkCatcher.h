#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

// Stands in for the desktop's default mail program: while it lives, every mailto: link opened
// through QDesktopServices comes here instead. With `failing` set, the hand-over fails, as it
// does where no mail program is registered.
class MailLinkCatcher : public QObject {
    Q_OBJECT
public:
    explicit MailLinkCatcher(bool failing = false) {
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, failing ? "noSuchHandler" : "open");
    }
    ~MailLinkCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }

    QList<QUrl> links;

public slots:
    void open(const QUrl& link) { links << link; }
};
