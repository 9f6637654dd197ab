// A real server on 127.0.0.1 (port 0) owned by a ConsoleCore whose settings are plain members,
// standing in for the controls the windows would hand over: a test changes a member and the
// next decision reads it.
#pragma once

#include "EventPump.h"
#include "FtpServer.h"
#include "ScriptedClient.h"
#include "core/ConsoleCore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("share/sub"));
        QDir(root.path()).mkpath(QStringLiteral("shareOther"));
        WriteFile(QStringLiteral("share/hello.txt"), "hello\r\n");
        WriteFile(QStringLiteral("shareOther/secret.txt"), "secret\r\n");
        folder = SharePath();
        server.Addr = "127.0.0.1";
        ConsoleSettings settings;
        settings.sharedFolder = [this] { return folder; };
        settings.password = [this] { return password; };
        settings.allowCreateDirectories = [this] { return createDirs; };
        settings.allowDeleteDirectories = [this] { return deleteDirs; };
        settings.allowUpload = [this] { return upload; };
        settings.allowDeleteFiles = [this] { return deleteFiles; };
        settings.allowRename = [this] { return rename; };
        StatusView view;
        view.setClientCountText = [this](const QString& text) { countText = text; };
        core = std::make_unique<ConsoleCore>(server, settings, StartSettings{}, view,
                                             [this](const QStringList& lines) { log << lines; });
        core->BindAll();
    }

    void TearDown() override {
        core->control().StopServer();
        server.OnStop = nullptr;
    }

    QString SharePath() const { return QDir::cleanPath(root.path() + QStringLiteral("/share")); }
    // The engine's view of a native path: C: followed by the path with backslashes.
    static QString EnginePath(const QString& native) {
        return QStringLiteral("C:") + QString(native).replace('/', '\\');
    }
    // The client's view of a native path: /C:/...
    static QString ClientPath(const QString& native) { return QStringLiteral("/C:") + native; }

    void WriteFile(const QString& relative, const QByteArray& content) {
        QFile file(root.path() + QLatin1Char('/') + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    quint16 Start() {
        ServerParameters parameters;
        parameters.port = QStringLiteral("0");
        core->control().StartWith(parameters);
        return static_cast<quint16>(std::stoi(server.ServerSocket->GetXPort()));
    }

    // Connects a client and logs it in with the right password.
    std::unique_ptr<ScriptedClient> LoggedIn(quint16 port) {
        auto client = std::make_unique<ScriptedClient>();
        EXPECT_TRUE(client->ConnectGreeted(port));
        EXPECT_EQ(client->LoginReply(QStringLiteral("ann"), password).left(4), QStringLiteral("230 "));
        return client;
    }

    // The log as handed on so far (waits for the current batch).
    QStringList Log() {
        core->log().flush();
        return log;
    }

    QTemporaryDir root;
    QString folder;
    QString password = QStringLiteral("Secret");
    bool createDirs = false, deleteDirs = false, upload = false, deleteFiles = false, rename = false;
    QString countText;
    QStringList log;
    TFtpServer server;
    std::unique_ptr<ConsoleCore> core;
};
