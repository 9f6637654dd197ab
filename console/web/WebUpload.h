// An upload from the page's form, written to disk while it arrives. Each file goes to a new
// temporary file beside its place and takes its name only once it has come whole: an upload cut
// short leaves nothing, and an existing file is replaced only with the right to delete files.
// A folder chosen in the browser brings its sub-folders, made only with the right to create them.
// After a refusal the rest of the body is read and dropped, so the browser shows the answer.
#pragma once

#include "MultipartReader.h"

#include <functional>
#include <string>
#include <vector>

class AccessPolicy;

class UploadSink {
public:
    struct Target {
        AccessPolicy* policy = nullptr;
        std::string home;                // the shared folder, engine form, with a closing backslash
        std::vector<std::string> folder; // where the files go, below home
        // Writes a log line of the FTP form ("STOR", "/a/b", "226 File received ok").
        std::function<void(const std::string&, const std::string&, const std::string&)> log;
    };

    UploadSink(Target target, const std::string& boundary);
    ~UploadSink();
    UploadSink(const UploadSink&) = delete;
    UploadSink& operator=(const UploadSink&) = delete;

    // False only when the body breaks the multipart format.
    bool Feed(const char* data, size_t length);
    bool Complete() const { return reader_.Finished(); }
    // A file is being written (its STOR was logged and its end was not).
    bool Receiving() const { return fd_ >= 0; }
    // Empty when every file arrived; else why the upload stopped, in plain words.
    const std::string& Problem() const { return problem_; }
    int Status() const { return status_; }
    int FilesStored() const { return stored_; }
    const std::string& FormatError() const { return reader_.Error(); }

private:
    bool BeginFile(const MultipartReader::Part& part);
    bool WriteFile(const char* data, size_t length);
    bool EndFile();
    void Refuse(int status, const std::string& problem);
    void DropTemporary();
    std::string ShownPath(const std::vector<std::string>& names) const;

    Target target_;
    MultipartReader reader_;
    bool refused_ = false;
    int status_ = 200;
    std::string problem_;
    int stored_ = 0;
    // The file being written.
    int fd_ = -1;
    std::string temporary_, final_, shown_;
    bool replaces_ = false;
};
