#pragma once

// A fixture for tests of the real windows: a fresh, private config folder per test, every
// message box answered (and recorded) instead of shown, and the eight windows on demand.

#include "core/WebAddresses.h"
#include "ui/AppWindows.h"
#include "ui/FtpServerForm.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(configHome.isValid());
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        // No test reaches the Internet: the address-report page is a blank page here.
        WebAddresses::SetAddressReportPage(QStringLiteral("about:blank"));
        MessageBoxes::setAnswerer([this](const MessageBoxes::Request& request) {
            boxes.push_back(request);
            return boxAnswer;
        });
    }

    void TearDown() override {
        windows.reset();
        MessageBoxes::setAnswerer({});
        qputenv("XDG_CONFIG_HOME", savedConfigHome);
    }

    QString settingsFolder() const { return configHome.path() + QStringLiteral("/Brindle"); }
    QString brindleIni() const { return settingsFolder() + QStringLiteral("/Brindle.ini"); }
    QString corvaleIni() const { return settingsFolder() + QStringLiteral("/Corvale.ini"); }

    // Writes Brindle.ini (or another file of the settings folder) before the windows exist.
    void writeSettingsFile(const QString& text, const QString& name = QStringLiteral("Brindle.ini")) {
        QDir().mkpath(settingsFolder());
        QFile file(settingsFolder() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    QString fileText(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Creates the eight windows and shows the main window, as the program starts.
    TFtpServerForm* start() {
        create();
        return show();
    }
    void create() { windows = std::make_unique<AppWindowSet>(); }
    TFtpServerForm* show() {
        Windows::FtpServerForm->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Windows::FtpServerForm));
        return Windows::FtpServerForm;
    }

    // Ends the run: every window's place is written and the windows are gone.
    void finish() { windows.reset(); }

    QTemporaryDir configHome;
    QByteArray savedConfigHome;
    std::unique_ptr<AppWindowSet> windows;
    std::vector<MessageBoxes::Request> boxes;
    MessageBoxes::Answer boxAnswer = MessageBoxes::Answer::Ok;
};
