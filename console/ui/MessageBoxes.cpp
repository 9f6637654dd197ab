#include "ui/MessageBoxes.h"

#include "ui/ScreenFit.h"

#include <QApplication>
#include <QMessageBox>

namespace MessageBoxes {
namespace {

// The function-local static is built on first use, so it exists even if setAnswerer() runs while
// other statics are being initialised.
Answerer& answerer() {
    static Answerer current;
    return current;
}

QString titleFor(Kind kind) {
    switch (kind) {
    case Kind::Information:
        return QStringLiteral("Information");
    case Kind::Confirmation:
        return QStringLiteral("Confirmation");
    case Kind::Error:
    case Kind::Plain:
        break;
    }
    return QApplication::applicationName();
}

Answer ask(QWidget* parent, Kind kind, const QString& text) {
    const Request request{kind, titleFor(kind), text};
    if (answerer()) return answerer()(request);

    QMessageBox box(parent ? parent : QApplication::activeWindow());
    ScreenFit::Keep(&box);
    box.setWindowTitle(request.title);
    box.setText(text);
    switch (kind) {
    case Kind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Kind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Kind::Plain:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Kind::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    }
    if (kind == Kind::Confirmation) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

} // namespace

void setAnswerer(Answerer newAnswerer) {
    answerer() = std::move(newAnswerer);
}

void error(QWidget* parent, const QString& text) {
    ask(parent, Kind::Error, text);
}
void information(QWidget* parent, const QString& text) {
    ask(parent, Kind::Information, text);
}
void message(QWidget* parent, const QString& text) {
    ask(parent, Kind::Plain, text);
}
bool confirm(QWidget* parent, const QString& text) {
    return ask(parent, Kind::Confirmation, text) == Answer::Ok;
}

} // namespace MessageBoxes
