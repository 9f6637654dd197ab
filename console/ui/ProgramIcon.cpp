/*
 * Builds the program icon from one embedded PNG per listed size.
 */
#include "ui/ProgramIcon.h"

#include <QString>

// Kept outside the namespace because Q_INIT_RESOURCE declares a function that must be global.
static void initBrindleResources() {
    Q_INIT_RESOURCE(brindle);
}

namespace ProgramIcon {

QList<int> Sizes() {
    return {16, 22, 24, 32, 48, 64, 128, 256};
}

QIcon Icon() {
    initBrindleResources();
    QIcon icon;
    for (int size : Sizes())
        icon.addFile(QStringLiteral(":/brindle/icons/brindle-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace ProgramIcon
