#pragma once

#include <QString>
#include <functional>

class QWidget;

// Every message and confirmation box of the program goes through here, so that tests can
// answer them: with an answerer installed, no box is shown and the answerer's reply is used.
namespace MessageBoxes {

enum class Kind {
    Error,        // the standard error box: stop icon, OK
    Information,  // information icon, OK
    Plain,        // no icon, OK
    Confirmation, // question icon, OK and Cancel
};

enum class Answer { Ok, Cancel };

struct Request {
    Kind kind;
    QString title;
    QString text;
};

using Answerer = std::function<Answer(const Request&)>;

// Installs (or, with an empty function, removes) the answerer.
void setAnswerer(Answerer answerer);

// The standard error box with the error's message.
void error(QWidget* parent, const QString& text);
// An information box with an OK button.
void information(QWidget* parent, const QString& text);
// A plain message box with an OK button.
void message(QWidget* parent, const QString& text);
// A confirmation box with a question icon and OK and Cancel; true when OK was chosen.
bool confirm(QWidget* parent, const QString& text);

} // namespace MessageBoxes
