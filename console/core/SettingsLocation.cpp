/*
 * Works out where the settings files live: one folder below the user's configuration directory,
 * which each file path is built on, so asking for a path also creates the folder if needed.
 */
#include "core/SettingsLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace SettingsLocation {

QString folder() {
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Brindle");
    // Permissions are narrowed only on a folder just created here; an existing one keeps its mode.
    // The path is returned even if creation fails.
    if (!QFileInfo::exists(path) && QDir().mkpath(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString brindleIni() {
    return folder() + QStringLiteral("/Brindle.ini");
}
QString corvaleIni() {
    return folder() + QStringLiteral("/Corvale.ini");
}
QString keyFile() {
    return folder() + QStringLiteral("/Brindle.key");
}

} // namespace SettingsLocation
