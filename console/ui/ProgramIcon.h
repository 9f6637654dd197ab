// Brindle's program icon, from the PNG renderings built into the program.
#pragma once

#include <QIcon>
#include <QList>

namespace ProgramIcon {

// Every size the icon is drawn at, in pixels.
QList<int> Sizes();
// The icon with each of its sizes.
QIcon Icon();

} // namespace ProgramIcon
