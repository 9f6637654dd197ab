#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The engine's file-system calls. Every path here is an engine path (C:\share\x); the mapping to
// the system's own paths is NativePath's. Symbolic links are followed as the system does.
//
// This system has no hidden or system attributes: no entry is hidden, and an entry is read-only
// when its owner may not write it.
namespace FileSystem {

struct Entry {
    std::string name; // last component, as the directory holds it
    bool isDir = false;
    bool readOnly = false; // the owner may not write it
    bool hidden = false;   // always false here; kept for the listing rules
    int64_t size = 0;      // bytes; 0 for a directory
    int64_t mtime = 0;     // last write, seconds since 1970-01-01 UTC
};

// Every call below takes the folder a friend is kept in (`home`, an engine path such as
// C:\home\ann\share\): the path is then opened below that folder's descriptor, so that no
// symbolic link, not even one swapped in after a check, leads the call outside. A path that is not
// written below `home` reaches nothing (errno EACCES). Every caller names `home`: there is no
// default, because an empty one keeps the call inside the whole file system only.

// What the path names, or nothing when it names no entry.
std::optional<Entry> Stat(std::string_view path, std::string_view home);

// Size of an existing entry that is not a directory, or -1.
int64_t FileSizeOf(std::string_view path, std::string_view home);

// An entry that is not a directory exists at the path.
bool FileExists(std::string_view path, std::string_view home);

// A directory or a file exists at the path.
bool DirEntryExists(std::string_view path, std::string_view home);

bool DirectoryExists(std::string_view path, std::string_view home);

// These work on the last component itself, in the folder holding it (a link is removed or
// renamed as a link).
bool RemoveFile(std::string_view path, std::string_view home);
bool MakeDir(std::string_view path, std::string_view home);   // one level; the parent must exist
bool RemoveDir(std::string_view path, std::string_view home); // empty directories only

// Renames a file or a folder without ever replacing an existing target, even one that appears
// meanwhile.
bool RenameNoReplace(std::string_view from, std::string_view to, std::string_view home);

// Creates a new empty file "<prefix><up to four hex digits>.tmp" in the directory, exclusively,
// and gives its full path; nothing when no such file can be created there. With baseMustBeFree,
// a name is taken only when nothing exists under it without the ".tmp" either.
std::optional<std::string> CreateUniqueFile(std::string_view directory, std::string_view prefix,
                                            bool baseMustBeFree, std::string_view home);

// Every entry of a directory, "." and ".." included, in the order the system gives them, in one
// pass. False when the directory cannot be read.
bool ReadDirectory(std::string_view directory, std::vector<Entry>& entries, std::string_view home);

// The names alone, the same ones ReadDirectory gives, without looking at each entry.
bool ReadDirectoryNames(std::string_view directory, std::vector<std::string>& names, std::string_view home);

// Transfers serve and accept regular files only, opened without waiting (a named pipe never
// holds the server up), and lock them for as long as they stay open: a download shares its file
// with other downloads, an upload has its file to itself. -1 with errno set when the file cannot
// be opened: EWOULDBLOCK when another transfer holds it, EINVAL when it is no regular file (EISDIR
// for a folder).

// A download: the descriptor, and the file's size.
int OpenForReading(std::string_view path, int64_t* size, std::string_view home);

// How an upload may treat the file it writes.
struct UploadOpening {
    bool append = false;    // every write goes to the end (created when missing)
    bool mayReplace = true; // existing bytes may be overwritten or cut away
    bool mustBeNew = false; // the file must not exist yet
    int64_t offset = 0;     // where writing starts; never beyond the file's end
};
// An upload: the descriptor, positioned where writing starts. errno EEXIST when the file exists
// and may not be replaced, ESPIPE when the offset is beyond its end or, without mayReplace,
// anywhere but at its end; ENOENT for an offset into a missing file.
int OpenForUpload(std::string_view path, const UploadOpening& how, std::string_view home);

// Calls on a transfer's open file, a descriptor from one of the two calls above.

// Moves the file's position to the offset. False (errno set) when it cannot.
bool SeekTo(int fd, int64_t offset);

// Closes a descriptor that no stream has taken over.
void CloseFile(int fd);

// Writes every byte from the file's position on, again after an interrupting signal. False
// when the file takes no more.
bool WriteAll(int fd, const char* data, size_t len);
// Reads up to len bytes: how many it read, 0 at the end of the file, -1 on an error.
int64_t ReadSome(int fd, char* data, size_t len);

// Why a transfer's file could not be opened, from the errno of the two calls above: a text to
// append to "Cannot open file X" (empty for the reasons that need none).
std::string OpenFailureReason(int error);

} // namespace FileSystem
