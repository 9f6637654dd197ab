/*
 * Asks for a folder, either from an installed answerer or with Qt's dialog, which runs while a
 * ForeignLoopPump lives.
 */
#include "ui/FolderDialog.h"

#include "ui/ForeignLoopPump.h"
#include "ui/ScreenFit.h"

#include <QDir>
#include <QFileDialog>

namespace FolderDialog {

namespace {
Answerer& answerer() {
    // Built at the first call, so setAnswerer() works whatever the order of static initialisation.
    static Answerer instance;
    return instance;
}
} // namespace

void setAnswerer(Answerer a) {
    answerer() = std::move(a);
}

QString getExistingDirectory(QWidget* parent) {
    const QString start = QDir::currentPath();
    if (answerer()) return answerer()(start);
    // The platform's dialog may run a loop of its own until it closes.
    const ForeignLoopPump pump;
    QFileDialog dialog(parent, QStringLiteral("Select the folder to share"), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    ScreenFit::Keep(&dialog);
    if (dialog.exec() != QDialog::Accepted) return QString();
    // value(0) gives an empty string if the list is empty.
    return dialog.selectedFiles().value(0);
}

} // namespace FolderDialog
