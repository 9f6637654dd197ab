#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <utility>

// The one place where an error raised inside a handler of the windows is reported: the
// standard error box with the error's message. The handler stops there; what it changed
// stays changed and the program goes on.
namespace HandlerErrors {

void report(const QString& message);

// Runs `handler`, reporting any error it raises.
template <class Handler> void guarded(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        report(QString::fromUtf8(error.what()));
    } catch (...) {
        report(QStringLiteral("Unknown error"));
    }
}

// Connects `signal` of `sender` to `handler` of `receiver`, called with the sender as its
// argument inside guarded(): bind(ShareButton, &QPushButton::clicked, this, &TForm::ShareButtonClick).
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection bind(Sender* sender, Signal signal, Receiver* receiver,
                             void (Receiver::*handler)(QObject*)) {
    return QObject::connect(sender, signal, receiver,
                            [sender, receiver, handler] { guarded([&] { (receiver->*handler)(sender); }); });
}

} // namespace HandlerErrors
