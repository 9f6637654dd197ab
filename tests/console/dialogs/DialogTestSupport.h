#pragma once

// Helpers for driving the console's dialogs in tests: clicks, a window shown active, and an
// answerer for the message boxes that a handler shows (bounded waits: EventPump.h).

#include "EventPump.h"
#include "QtPrinting.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

// Clicks a radio button or check box on its indicator (a click far right of the text misses it).
inline void ClickIndicator(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Shows a window and waits until it is the active window, so focus moves happen as for a user.
inline bool ShowActive(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window, 5000);
}

// While alive, answers every message box of the program with OK and keeps the boxes' texts.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer() {
        MessageBoxes::setAnswerer([this](const MessageBoxes::Request& request) {
            texts.append(request.text);
            return MessageBoxes::Answer::Ok;
        });
    }
    ~MessageBoxAnswerer() { MessageBoxes::setAnswerer({}); }
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    QStringList texts;
};
