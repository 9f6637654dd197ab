// Path rules over engine-form paths (a drive letter, a colon and a backslash-rooted path such as
// C:\share\sub\). Pure string functions: no file-system access.
#pragma once

#include "FtpTypes.h"

namespace FtpPath {

#ifdef __linux__
constexpr bool kCaseSensitiveNames = true; // two names differing in case are two folders
#else
#error "not ported: say whether this system's file names ignore case"
#endif

// Every slash turned into a backslash / every backslash turned into a slash.
TFtpString SlashesToBackslashes(TFtpString text);
TFtpString BackslashesToSlashes(TFtpString text);

// Drops the first character of a text such as \C:\dir (longer than two characters, a backslash
// first and a colon third), so that a client's /C:/dir names C:\dir.
TFtpString DropSlashBeforeDrive(TFtpString text);

// The drive part: the first two characters when the second is a colon; for a text that begins
// with two backslashes, the text up to its fourth backslash (or the whole text); empty otherwise.
TFtpString DrivePart(const TFtpString& text);

// Bytes of code 32 or less removed at both ends.
TFtpString Trimmed(const TFtpString& text);

// A client's "/" is its home: an argument rooted without a drive (\ or \sub\x) names a place below
// HomeDir, unless the usual reading (from the root of Directory's drive) already lies inside HomeDir,
// which is kept. Every other argument, and any argument when HomeDir has no drive, is given back
// unchanged. Dot components are left for the rules that check them.
TFtpString RootedAtHome(const TFtpString& Arg, const TFtpString& Directory, const TFtpString& HomeDir,
                        bool caseSensitive = kCaseSensitiveNames);

// The new current directory when NewDir is applied to Directory. Raises std::runtime_error with
// "Cannot accept UNC path", "Invalid directory name syntax", "Cannot accept path not relative to
// current directory" or "Cannot accept relative path using dot notation".
TFtpString ApplyDirectory(const TFtpString& Directory, const TFtpString& NewDir);

// Full path of a file argument against Directory (the argument already slash-converted and
// drive-fixed). Raises FtpServerException "No current dir for 'D:'".
TFtpString CombineFilePath(const TFtpString& Directory, const TFtpString& FileName);

// Path with its "." and ".." components resolved textually (".." never climbs above the root) and
// empty components dropped; a closing backslash is kept.
TFtpString ResolveDots(const TFtpString& Path);

// True when Path lies inside HomeDir (equal to it or below it). Drive letters always compare
// without regard to case; the rest exactly when caseSensitive. An empty HomeDir contains nothing.
bool IsInsideHomeDir(const TFtpString& Path, const TFtpString& HomeDir,
                     bool caseSensitive = kCaseSensitiveNames);

} // namespace FtpPath
