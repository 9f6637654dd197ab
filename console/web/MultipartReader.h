// Reads a multipart/form-data body as it arrives, in pieces of any size, and hands each part's
// bytes on at once: an uploaded file goes to disk while it comes, and only a boundary's length is
// ever held back. The part headers are bounded; a body that breaks the format stops the reading.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class MultipartReader {
public:
    struct Part {
        std::string name;     // the form field
        std::string fileName; // the file's name as the browser gives it ("" for a plain field)
        bool isFile = false;
    };

    // Each returns false to stop the reading (the part is refused).
    std::function<bool(const Part&)> onPartBegin;
    std::function<bool(const char* data, size_t length)> onPartData;
    std::function<bool()> onPartEnd;

    // The boundary from a Content-Type header; "" when it is not multipart/form-data or has none.
    static std::string BoundaryOf(std::string_view contentType);

    explicit MultipartReader(std::string boundary, size_t maxPartHeaderBytes = 8192);

    // Feeds the next piece of the body. False once the body is broken or a callback refused.
    bool Feed(const char* data, size_t length);
    // True once the closing boundary has been read.
    bool Finished() const { return state_ == State::Done; }
    const std::string& Error() const { return error_; }

private:
    enum class State { Preamble, Headers, Body, AfterBoundary, Done, Failed };

    bool Fail(const char* why);
    bool ReadHeaders(std::string_view block);
    bool Step();

    std::string delimiter_; // "\r\n--" + boundary
    size_t maxHeaderBytes_;
    State state_ = State::Preamble;
    std::string held_; // bytes not yet decided on
    std::string error_;
};
