// The settings the server's owner reads, each at the moment it decides. The console keeps no
// copy of them: every accessor reads a control of a window (or, for the brindle-share command,
// a value fixed on its command line), so a change applies from the next decision on.
#pragma once

#include <QString>
#include <functional>

struct ConsoleSettings {
    // The shared folder as the user sees it (a native path such as /home/ann/share).
    std::function<QString()> sharedFolder;
    // The access password, taken as it stands.
    std::function<QString()> password;

    // The five access rights.
    std::function<bool()> allowCreateDirectories;
    std::function<bool()> allowDeleteDirectories;
    std::function<bool()> allowUpload;
    std::function<bool()> allowDeleteFiles;
    std::function<bool()> allowRename;
};
