// Who may log in and what a logged-in friend may do: one shared password admits any user name,
// a friend stays inside the shared folder, and five access rights govern creating and deleting
// directories, uploading, deleting files and renaming. Keeps no state: every decision reads the
// settings afresh, so a change applies to friends already connected.
#pragma once

#include "ConsoleSettings.h"
#include "FtpTypes.h"

#include <QString>
#include <functional>

class TFtpCtrlSocket;
class ActivityLog;

class AccessPolicy {
public:
    // The right that governs a validation event (None: downloads and SIZE, always allowed inside).
    enum class Right { None, CreateDirectories, DeleteDirectories, Upload, DeleteFiles, Rename };

    AccessPolicy(ConsoleSettings settings, ActivityLog& log);

    // The engine form (C:\home\ann\share) of a shared folder typed as the user sees it; empty when
    // it is not a full drive path (no drive, a relative or UNC path, or a "." or ".." component).
    static TFtpString SharedFolderFromText(const QString& text);
    // True for a drive letter, a colon and a backslash at the start and no "." or ".." component.
    static bool IsFullDrivePath(const TFtpString& path);

    // The current shared folder in engine form, empty when none of the required form is set.
    TFtpString SharedFolder() const;
    // True when the full path is the shared folder or lies below it ("." and ".." resolved), both
    // as text and where the system leads it through symbolic links.
    bool IsInsideSharedFolder(const TFtpString& path) const;
    bool RightGranted(Right right) const;

    // OnAuthenticate: the password must match the password box byte for byte and a shared folder
    // of the required form must be set; then the friend's home is the shared folder.
    void Authenticate(TFtpCtrlSocket& client, const TFtpString& userName, const TFtpString& password,
                      bool& authenticated);
    // The password alone, compared as Authenticate compares it (the web page's login asks it too).
    bool PasswordMatches(const TFtpString& password) const;
    // OnChangeDirectory (CWD, CDUP): the client's new directory must be inside.
    void ChangeDirectory(TFtpCtrlSocket& client, const TFtpString& directory, bool& allowed);
    // The validation events and OnMakeDirectory: inside the shared folder and the right granted.
    void Validate(Right right, const TFtpString& path, bool& allowed);
    // OnValidateRnFr and OnValidateRnTo: a file or a folder inside the shared folder, with the
    // rename right; the shared folder itself is never renamed away, nor replaced.
    void ValidateRename(const TFtpString& path, bool& allowed);

private:
    ConsoleSettings settings_;
    ActivityLog& log_;
};
