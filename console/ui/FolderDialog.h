#pragma once

#include <QString>
#include <functional>

class QWidget;

// The platform's folder-selection dialog, behind one function so that tests can answer it: with
// an answerer installed, no dialog is shown and the answerer's folder is used (empty: cancelled).
namespace FolderDialog {

using Answerer = std::function<QString(const QString& startFolder)>;

// Installs (or, with an empty function, removes) the answerer.
void setAnswerer(Answerer answerer);

// Lets the user pick a folder, starting in the program's current folder; the user may also type
// the name of a new folder, which the dialog creates. Empty when the user cancelled.
QString getExistingDirectory(QWidget* parent);

} // namespace FolderDialog
