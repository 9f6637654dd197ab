#include "ui/FolderDialog.h"

#include "ui/ForeignLoopPump.h"

#include <QDir>
#include <QFileDialog>

namespace FolderDialog {

namespace {
Answerer& answerer() {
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
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Select the folder to share"), start,
                                             QFileDialog::ShowDirsOnly);
}

} // namespace FolderDialog
