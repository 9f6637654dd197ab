#pragma once

// Helpers for driving the console's windows in tests: bounded waits and an answerer for the modal
// message boxes that a handler shows.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>

// Readable QString values in GoogleTest messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    for (const QString& text : list)
        *out << " \"" << text.toStdString() << '"';
    *out << " }";
}

// Clicks a radio button or check box on its indicator (a click far right of the text misses it).
inline void ClickIndicator(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Processes events until the condition holds or the time is up; returns the condition.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// Shows a window and waits until it is the active window, so focus moves happen as for a user.
inline bool ShowActive(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window, 5000);
}

// While alive, answers every modal message box that appears with its default (or first) button and
// keeps the texts of the boxes it answered.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || answering == box) return;
            answering = box;
            texts.append(box->text());
            QAbstractButton* button = box->defaultButton();
            if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
            if (button)
                button->click();
            else
                box->close();
        });
        timer.start();
    }

    QStringList texts;

private:
    QTimer timer;
    QPointer<QMessageBox> answering;
};
