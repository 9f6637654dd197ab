/*
 * Tests a folder for existence, then type, then policy, and stops at the first failure, so either
 * the path or the error is filled, never both.
 */
#include "SharedFolderCheck.h"

#include "core/AccessPolicy.h"

#include <QDir>
#include <QFileInfo>

SharedFolderCheck CheckSharedFolder(const QString& given) {
    const QFileInfo info(given);
    if (!info.exists()) return {{}, QStringLiteral("the folder %1 does not exist").arg(given)};
    if (!info.isDir()) return {{}, QStringLiteral("%1 is not a folder").arg(given)};
    // cleanPath works on the text alone: "/a/../b" becomes "/b", and symbolic links stay
    // unresolved.
    const QString folder = QDir::cleanPath(info.absoluteFilePath());
    if (AccessPolicy::SharedFolderFromText(folder).empty())
        return {{}, QStringLiteral("%1 cannot be shared").arg(folder)};
    return {folder, {}};
}
