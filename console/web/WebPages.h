// The pages the friend's browser shows: plain HTML with one style sheet and one optional script,
// both served from this server (the pages carry no inline script or style, so the content policy
// can forbid them). Every name from the disk or the friend is escaped before it is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace WebPages {

struct Entry {
    std::string name;
    bool isDir = false;
    int64_t size = 0;
    int64_t mtime = 0; // seconds since 1970, UTC
};

struct Rights {
    bool upload = false;
    bool createDirectories = false;
    bool deleteFiles = false;
    bool deleteDirectories = false;
    bool rename = false;
};

struct FolderView {
    std::vector<std::string> names; // the folder below the shared one ({} for the shared folder)
    std::vector<Entry> entries;     // in any order: the page puts folders first, then by name
    Rights rights;
    std::string nickname;
    std::string formToken;
    std::string notice; // one line above the list ("Uploaded 2 files."), may be ""
};

std::string Escaped(std::string_view text);

std::string LoginPage(std::string_view problem);
std::string FolderPage(FolderView view);
// A page with a heading, one sentence and a link back.
std::string MessagePage(std::string_view heading, std::string_view text, std::string_view backLink);

std::string StyleSheet();
std::string Script();

// "0 bytes", "1 byte", "12.3 KB", "4.0 GB".
std::string SizeText(int64_t bytes);
// "2027-01-02 20:30 UTC".
std::string DateText(int64_t mtime);

} // namespace WebPages
