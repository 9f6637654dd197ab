// Where the body of a long response comes from while it is sent: a file, or a ZIP made as it
// goes. The connection asks for the next bytes each time the network has taken the last ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class WebBody {
public:
    virtual ~WebBody() = default;
    // Appends up to about `wanted` bytes to `out`. False on an error (the response is cut short);
    // Finished() tells when everything has been given.
    virtual bool Read(std::string& out, size_t wanted) = 0;
    virtual bool Finished() const = 0;
    // What the log says once the body has gone, or has been cut short.
    virtual std::string Describe() const { return {}; }
};

// A file's bytes from an offset, for a count of bytes.
class FileBody : public WebBody {
public:
    FileBody(int fd, int64_t offset, int64_t count);
    ~FileBody() override;
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;
    bool Read(std::string& out, size_t wanted) override;
    bool Finished() const override { return left_ == 0; }

private:
    int fd_;
    int64_t offset_;
    int64_t left_;
};
