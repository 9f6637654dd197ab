#pragma once

#include <QString>

// Where Brindle keeps its settings: $XDG_CONFIG_HOME/Brindle/ (normally ~/.config/Brindle/).
namespace SettingsLocation {

// The folder, created owner-only (0700) when it does not exist yet.
QString folder();
QString brindleIni(); // the settings and most windows' places
QString corvaleIni(); // the About window's place
QString keyFile();    // the password key, when no credential store answers

} // namespace SettingsLocation
