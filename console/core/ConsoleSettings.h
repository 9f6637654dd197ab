// The settings the server's owner reads, each at the moment it decides. The console keeps no
// copy of them: every accessor reads a control of a window (or, for the brindle-share command,
// a value fixed on its command line), so a change applies from the next decision on.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

enum class EncryptionMode;

// The encryption settings (read by core/ServerEncryption at each start and decision).
struct EncryptionSettings {
    std::function<EncryptionMode()> mode;      // the "Encryption" setting (Automatic when not set)
    std::function<QString()> certificateFile;  // the user's own certificate ("" : none)
    std::function<QString()> keyFile;          // its key ("" : in the certificate's file)
    std::function<QStringList()> names;        // the names a new self-signed certificate carries
    std::function<bool()> requireSessionReuse; // data connections must resume the control's session
};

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

    EncryptionSettings encryption;
};
