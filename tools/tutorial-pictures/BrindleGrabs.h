#pragma once

#include <QImage>
#include <QSize>
#include <QStringList>

// Brindle's own windows, created here, put in the state a page describes and grabbed on the
// offscreen platform. Only built when Brindle's windows are part of the build.

namespace Grabs {

// What a picture failed to show as its page needs (a control cut off, a mark over a control);
// the maker reports them and fails.
QStringList& problems();

// page 0, 1 or 2 of the mail wizard, with a name, a nickname and an address typed in
QImage mailWizard(int page, QSize outer);

// the About box
QImage aboutBox(QSize outer);
// the access rights after "Clear All": copy only
QImage accessRights(QSize outer);
// the IP Configuration dialog with an address typed in by hand
QImage ipConfiguration(QSize outer);
// the FTP Port Configuration dialog set to a port chosen by hand
QImage portConfiguration(QSize outer);
// the folder selection dialog that "Share Directory" opens, a folder chosen
QImage folderDialog(QSize outer);

} // namespace grabs
