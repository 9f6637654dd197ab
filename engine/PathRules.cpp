/*
 * Works out which place a client's path argument names, using text alone. RootedAtHome and
 * ApplyDirectory or CombineFilePath build a full path from the current directory, while
 * IsInsideHomeDir compares the dot-free forms of a path and the home. The joining functions put
 * texts end to end, so the current directory must end in a backslash. Refusals are raised as
 * exceptions, except that the home check returns false.
 */
#include "PathRules.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace FtpPath {

namespace {

char Upper(char c) {
    // toupper is undefined for negative values, which bytes above 127 have where char is signed.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Finds ".\" and "..\" alike, and also a component that merely ends in a full stop, such as
// "name.\". A dot component at the very end has no backslash after it and is not found.
bool HasDotBeforeBackslash(const TFtpString& s) {
    return s.find(".\\") != TFtpString::npos;
}

// The path of a directory in engine form: everything after its two-character drive.
TFtpString PathOf(const TFtpString& dir) {
    return dir.size() > 2 ? dir.substr(2) : TFtpString();
}

bool SameDriveLetter(const TFtpString& a, const TFtpString& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty();
    return Upper(a[0]) == Upper(b[0]);
}

} // namespace

TFtpString SlashesToBackslashes(TFtpString text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

TFtpString BackslashesToSlashes(TFtpString text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

TFtpString DropSlashBeforeDrive(TFtpString text) {
    if (text.size() > 2 && text[0] == '\\' && text[2] == ':') text.erase(0, 1);
    return text;
}

TFtpString DrivePart(const TFtpString& text) {
    if (text.size() >= 2 && text[1] == ':') return text.substr(0, 2);
    if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
        size_t pos = 2;
        // For "\\server\share\dir" the first round finds the backslash at 8 and steps past it, the
        // second stops at 14, and the result is "\\server\share".
        for (int n = 0; n < 2; ++n) { // the backslashes after the server and the share names
            pos = text.find('\\', pos);
            if (pos == TFtpString::npos) return text;
            if (n == 0) ++pos;
        }
        return text.substr(0, pos);
    }
    return TFtpString();
}

TFtpString Trimmed(const TFtpString& text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return text.substr(b, e - b);
}

// Splits the argument into drive and path, completes a relative path from Directory, and returns a
// path with a closing backslash. The folder is not looked up, so whether it exists is for the
// caller to find out.
TFtpString ApplyDirectory(const TFtpString& Directory, const TFtpString& NewDirIn) {
    if (NewDirIn == Directory) return Directory;
    TFtpString newDir = DropSlashBeforeDrive(NewDirIn);
    TFtpString drive = DrivePart(newDir);
    if (drive.size() >= 2 && drive[0] == '\\' && drive[1] == '\\')
        throw std::runtime_error("Cannot accept UNC path");
    TFtpString path;
    if (drive.empty()) {
        // Without a drive of its own, the argument is taken on the current one.
        drive = DrivePart(Directory);
        path = newDir;
    } else {
        path = newDir.substr(2);
    }
    if (path.find(':') != TFtpString::npos) throw std::runtime_error("Invalid directory name syntax");
    // A lone ".." is the one way up that is accepted: from "C:\share\sub\" it gives "\share\". At
    // the root the path comes out empty, and the empty-path rule below leaves the client at the
    // root.
    if (path == "..") {
        TFtpString cur = PathOf(Directory);
        // cut after the backslash that precedes the last component
        if (!cur.empty() && cur.back() == '\\') cur.pop_back();
        size_t pos = cur.rfind('\\');
        path = pos == TFtpString::npos ? TFtpString() : cur.substr(0, pos + 1);
    }
    if (!path.empty() && path[0] != '\\') {
        // A relative path can only continue the current directory, so it must be on the same
        // drive.
        if (!SameDriveLetter(drive, Directory))
            throw std::runtime_error("Cannot accept path not relative to current directory");
        if (HasDotBeforeBackslash(path))
            throw std::runtime_error("Cannot accept relative path using dot notation");
        path = path == "." ? PathOf(Directory) : PathOf(Directory) + path;
    } else if (HasDotBeforeBackslash(path)) {
        throw std::runtime_error("Cannot accept relative path using dot notation");
    }
    // An empty argument or the current drive alone keeps the current directory; another drive
    // alone, such as "D:", means its root.
    if (path.empty()) path = SameDriveLetter(drive, Directory) ? PathOf(Directory) : TFtpString("\\");
    if (path.empty() || path.back() != '\\') path += '\\';
    // The added backslash exposes a dot component at the end: "sub\.." passes the earlier check,
    // becomes "\share\sub\..\" here and is refused.
    if (HasDotBeforeBackslash(path))
        throw std::runtime_error("Cannot accept relative path using dot notation");
    return drive + path;
}

TFtpString RootedAtHome(const TFtpString& Arg, const TFtpString& Directory, const TFtpString& HomeDir,
                        bool caseSensitive) {
    // Two leading backslashes (UNC) and a form such as "\C:" are not rooted arguments in this
    // sense.
    const bool rootedWithoutDrive = !Arg.empty() && Arg[0] == '\\' && (Arg.size() < 2 || Arg[1] != '\\') &&
                                    (Arg.size() < 3 || Arg[2] != ':');
    const TFtpString homeDrive = DrivePart(HomeDir);
    if (!rootedWithoutDrive || homeDrive.size() != 2) return Arg;
    // With home "C:\share\", "\share\x" already lies inside and is kept, while "\sub" becomes
    // "C:\share\sub".
    if (IsInsideHomeDir(DrivePart(Directory) + Arg, HomeDir, caseSensitive)) return Arg;
    // Arg brings its own leading backslash, so the closing ones of the home go first; the drive's
    // two characters stay.
    TFtpString home = HomeDir;
    while (home.size() > 2 && home.back() == '\\')
        home.pop_back();
    return home + Arg;
}

TFtpString CombineFilePath(const TFtpString& Directory, const TFtpString& FileName) {
    if (FileName.size() >= 2 && FileName[0] == '\\' && FileName[1] == '\\') return FileName;
    TFtpString d, p;
    if (FileName.size() >= 2 && FileName[1] == ':') {
        d = {Upper(FileName[0]), ':'};
        p = FileName.substr(2);
    } else {
        d = Directory.substr(0, 2);
        p = FileName;
    }
    // A rooted name needs nothing from Directory but the drive.
    if (!p.empty() && p[0] == '\\') return d + p;
    // One current directory is known, so a name such as "D:x" has nothing to be relative to on
    // another drive.
    if (d != Directory.substr(0, 2)) throw FtpServerException("No current dir for '" + d + "'");
    return Directory + p;
}

// "C:\a\..\..\b\" becomes "C:\b\": the first ".." removes "a", and the second finds the list empty
// and does nothing.
TFtpString ResolveDots(const TFtpString& Path) {
    TFtpString drive = DrivePart(Path);
    TFtpString rest = Path.substr(drive.size());
    bool closing = !rest.empty() && rest.back() == '\\';
    std::vector<TFtpString> parts;
    size_t start = 0;
    // The bound includes the size itself, so an empty rest still makes one pass; its empty part is
    // dropped and the result is the root.
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == TFtpString::npos) end = rest.size();
        TFtpString part = rest.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    TFtpString out = drive + "\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        out += parts[i];
        if (i + 1 < parts.size() || closing) out += '\\';
    }
    return out;
}

bool IsInsideHomeDir(const TFtpString& Path, const TFtpString& HomeDir, bool caseSensitive) {
    if (HomeDir.empty()) return false;
    TFtpString home = ResolveDots(HomeDir);
    // Without its closing backslash, the home matches a path written with or without one.
    if (!home.empty() && home.back() == '\\') home.pop_back();
    TFtpString path = ResolveDots(Path);
    // Both sides are folded alike. A drive letter, or the server and share of a UNC path, is
    // upper-cased even when the rest is compared exactly.
    auto fold = [&](TFtpString s) {
        TFtpString drive = DrivePart(s);
        bool letterDrive = drive.size() == 2;
        for (size_t i = 0; i < s.size(); ++i)
            if (!caseSensitive || (letterDrive && i == 0) || (!letterDrive && i < drive.size()))
                s[i] = Upper(s[i]);
        return s;
    };
    home = fold(home);
    path = fold(path);
    if (path == home) return true;
    // The character after the home must be a backslash, or "C:\share2" would count as inside
    // "C:\share".
    return path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '\\';
}

} // namespace FtpPath
