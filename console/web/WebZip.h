// A folder and everything below it as one ZIP file, made while it is sent: libarchive's ZIP
// writer hands its output to a callback that fills the connection's next piece, one file is open
// at a time, and nothing is written to disk. Entries are stored as they are (the files a friend
// shares are mostly compressed already, and storing keeps the server's CPU for sending); Zip64
// records are written wherever a file or the archive passes 4 GiB. Every entry passes the access
// policy like a download; a folder deeper than MaxDepth (a symbolic link leading to its own
// parent) is not followed further.
#pragma once

#include "WebBody.h"

#include <string>
#include <vector>

struct archive;
class AccessPolicy;

class ZipBody : public WebBody {
public:
    static constexpr int MaxDepth = 32;

    ZipBody(AccessPolicy* policy, std::string home, std::vector<std::string> folder);
    ~ZipBody() override;
    ZipBody(const ZipBody&) = delete;
    ZipBody& operator=(const ZipBody&) = delete;

    bool Ready() const { return archive_ != nullptr; }
    bool Read(std::string& out, size_t wanted) override;
    bool Finished() const override { return finished_; }

private:
    struct Level {
        std::vector<std::string> names; // below home
        std::vector<std::string> entries;
        size_t next = 0;
    };

    bool NextEntry();
    bool OpenLevel(std::vector<std::string> names);
    std::string ZipName(const std::vector<std::string>& names, bool folder) const;

    AccessPolicy* policy_;
    std::string home_;
    size_t baseDepth_;
    struct archive* archive_ = nullptr;
    std::vector<Level> levels_;
    int fd_ = -1;
    int64_t fileLeft_ = 0;
    int64_t fileOffset_ = 0;
    std::string* out_ = nullptr;
    bool finished_ = false;
    bool failed_ = false;
    std::string chunk_;

public:
    std::string* Output() { return out_; }
};
