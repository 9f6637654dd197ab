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

// What the path names, or nothing when it names no entry.
std::optional<Entry> Stat(std::string_view path);

// Size of an existing entry that is not a directory, or -1.
int64_t FileSizeOf(std::string_view path);

// An entry that is not a directory exists at the path.
bool FileExists(std::string_view path);

// A directory or a file exists at the path.
bool DirEntryExists(std::string_view path);

bool DirectoryExists(std::string_view path);

bool RemoveFile(std::string_view path);
bool MakeDir(std::string_view path);   // one level; the parent must exist
bool RemoveDir(std::string_view path); // empty directories only

// Renames a file without ever replacing an existing target, even one that appears meanwhile.
bool RenameNoReplace(std::string_view from, std::string_view to);

// Creates a new empty file "<prefix><up to four hex digits>.tmp" in the directory, exclusively,
// and gives its full path; nothing when no such file can be created there. With baseMustBeFree,
// a name is taken only when nothing exists under it without the ".tmp" either.
std::optional<std::string> CreateUniqueFile(std::string_view directory, std::string_view prefix,
                                            bool baseMustBeFree = false);

// Every entry of a directory, "." and ".." included, in the order the system gives them, in one
// pass. False when the directory cannot be read.
bool ReadDirectory(std::string_view directory, std::vector<Entry>& entries);

// The names alone, the same ones ReadDirectory gives, without looking at each entry.
bool ReadDirectoryNames(std::string_view directory, std::vector<std::string>& names);

// Opening files for transfers: a file descriptor, or -1 with errno set. OpenForReading also gives
// the size of a regular file (-1 for anything else that reads, such as a pipe).
int OpenForReading(std::string_view path, int64_t* size = nullptr);
int CreateForWriting(std::string_view path); // created, or emptied when it exists
int OpenForWriting(std::string_view path);   // existing file only

} // namespace FileSystem
