#pragma once

#include <QByteArray>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <utility>
#include <vector>

// Stands in for the desktop and its default mail program. While it lives, the desktop's search
// path for programs is a private folder, where `desktop` says which program (if any) is set to
// open mailto: links, so the wizard's real question to the desktop (xdg-mime) gets that answer;
// and every mailto: link opened through QDesktopServices comes here instead of to a program.
// With FailingMailProgram the hand-over fails, as it does where the opener cannot start.
class MailLinkCatcher : public QObject {
    Q_OBJECT
public:
    enum class Desktop { MailProgram, FailingMailProgram, BrowserOnly, Nothing, StaleSetting };

    explicit MailLinkCatcher(Desktop desktop = Desktop::MailProgram) {
        const QString data = folder_.path() + QStringLiteral("/data");
        QDir().mkpath(data + QStringLiteral("/applications"));
        QDir().mkpath(folder_.path() + QStringLiteral("/config"));
        // Only the private folder is searched, whatever this machine's desktop is.
        Set("XDG_DATA_HOME", data.toLocal8Bit());
        Set("XDG_DATA_DIRS", (folder_.path() + QStringLiteral("/none")).toLocal8Bit());
        Set("XDG_CONFIG_DIRS", (folder_.path() + QStringLiteral("/config")).toLocal8Bit());
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
            Set(name, QByteArray());
        switch (desktop) {
        case Desktop::MailProgram:
        case Desktop::FailingMailProgram:
            Register(data, "mailer.desktop", "Name=Test Mail\nCategories=Office;Email;\n");
            break;
        case Desktop::BrowserOnly:
            Register(data, "browser.desktop", "Name=Test Browser\nCategories=Network;WebBrowser;\n");
            break;
        case Desktop::StaleSetting:
            // The setting names a program that is not installed.
            WriteFile(data + QStringLiteral("/applications/mimeapps.list"),
                      "[Default Applications]\nx-scheme-handler/mailto=gone.desktop\n");
            break;
        case Desktop::Nothing:
            break;
        }
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this,
                                        desktop == Desktop::FailingMailProgram ? "noSuchHandler" : "open");
    }
    ~MailLinkCatcher() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            if (it->second.isNull())
                qunsetenv(it->first);
            else
                qputenv(it->first, it->second);
    }
    MailLinkCatcher(const MailLinkCatcher&) = delete;
    MailLinkCatcher& operator=(const MailLinkCatcher&) = delete;

    QList<QUrl> links;

public slots:
    void open(const QUrl& link) { links << link; }

private:
    void Set(const char* name, const QByteArray& value) {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    static void WriteFile(const QString& path, const QByteArray& text) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(text);
    }
    // A desktop entry that runs a program that exists, set as the default for mailto: links.
    static void Register(const QString& data, const char* id, const QByteArray& keys) {
        WriteFile(data + QStringLiteral("/applications/") + QLatin1String(id),
                  "[Desktop Entry]\nType=Application\nExec=true %u\nMimeType=x-scheme-handler/mailto;\n" +
                      keys);
        WriteFile(data + QStringLiteral("/applications/mimeapps.list"),
                  "[Default Applications]\nx-scheme-handler/mailto=" + QByteArray(id) + "\n");
    }

    QTemporaryDir folder_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};
