// The console's policy and the engine together, as a friend meets them, with a record of
// everything outside the shared folder so a test can show that an attack changed nothing there.
#pragma once

#include "CoreFixture.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMap>

class SecurityFixture : public CoreFixture {
protected:
    // Every entry of the temporary root outside the shared folder: its kind, and a file's bytes.
    QMap<QString, QByteArray> Outside() const {
        QMap<QString, QByteArray> entries;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        const QString share = SharePath();
        while (it.hasNext()) {
            const QString path = it.next();
            if (path == share || path.startsWith(share + QLatin1Char('/'))) continue;
            const QFileInfo info(path);
            QByteArray content = info.isSymLink() ? "link" : info.isDir() ? "dir" : QByteArray();
            if (!info.isSymLink() && info.isFile()) {
                QFile file(path);
                content = file.open(QIODevice::ReadOnly) ? "file:" + file.readAll() : "unreadable";
            }
            entries.insert(path.mid(root.path().size()), content);
        }
        return entries;
    }

    // Connects from a chosen local address (127.0.0.2 is this machine too, but another address).
    std::unique_ptr<ScriptedClient> ConnectedFrom(quint16 port, const QString& source) {
        auto client = std::make_unique<ScriptedClient>();
        EXPECT_TRUE(client->Bind(source.toStdString())) << source.toStdString();
        EXPECT_TRUE(client->ConnectGreeted(port));
        return client;
    }

    // All five rights on: confinement must hold whatever the rights say.
    void AllRights() { upload = createDirs = deleteDirs = deleteFiles = rename = true; }

    QString OtherPath() const { return QDir::cleanPath(root.path() + QStringLiteral("/shareOther")); }
};
