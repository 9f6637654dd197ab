/*
 * Cuts a multipart body into parts with a small state machine over the held bytes. Feed appends a
 * piece and runs Step until it needs more input or the reading ends. The path goes from the
 * preamble to a boundary, then through headers and body back to the next boundary, until one
 * followed by "--" ends it. Each part is announced through onPartBegin, its bytes go out through
 * onPartData, and onPartEnd closes it; a refusal from one of these fails the whole reading for
 * good.
 */
#include "MultipartReader.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The value of `key` in a header's parameters (name="x"; filename="y"), unquoted.
bool ParameterOf(std::string_view header, std::string_view key, std::string& value) {
    // What stands before the first semicolon is the header's main value, so the search starts
    // behind it. Names are lowered before the comparison, which means `key` must be given in lower
    // case.
    size_t pos = 0;
    while (pos < header.size()) {
        size_t semicolon = header.find(';', pos);
        if (semicolon == std::string_view::npos) return false;
        pos = semicolon + 1;
        while (pos < header.size() && header[pos] == ' ')
            ++pos;
        const size_t equals = header.find('=', pos);
        if (equals == std::string_view::npos) return false;
        const std::string name = Lower(header.substr(pos, equals - pos));
        size_t start = equals + 1;
        std::string text;
        if (start < header.size() && header[start] == '"') {
            size_t end = start + 1;
            while (end < header.size() && header[end] != '"') {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (header[end] == '\\' && end + 1 < header.size()) ++end;
                text += header[end++];
            }
            pos = end + 1;
        } else {
            size_t end = header.find(';', start);
            if (end == std::string_view::npos) end = header.size();
            text = std::string(header.substr(start, end - start));
            pos = end;
        }
        if (name == key) {
            value = text;
            return true;
        }
    }
    return false;
}

} // namespace

std::string MultipartReader::BoundaryOf(std::string_view contentType) {
    const std::string lower = Lower(contentType);
    if (lower.rfind("multipart/form-data", 0) != 0) return {};
    std::string boundary;
    if (!ParameterOf(contentType, "boundary", boundary)) return {};
    // 70 characters is the longest boundary the multipart standard allows.
    if (boundary.empty() || boundary.size() > 70) return {};
    return boundary;
}

MultipartReader::MultipartReader(std::string boundary, size_t maxPartHeaderBytes)
    : delimiter_("\r\n--" + boundary), maxHeaderBytes_(maxPartHeaderBytes) {
    // The first boundary has no line break before it: the held bytes start with one.
    held_ = "\r\n";
}

// Returns false so that callers can fail and leave in one statement. The Failed state is final:
// later calls to Feed return at once.
bool MultipartReader::Fail(const char* why) {
    state_ = State::Failed;
    error_ = why;
    held_.clear();
    return false;
}

bool MultipartReader::Feed(const char* data, size_t length) {
    if (state_ == State::Failed) return false;
    if (state_ == State::Done) return true; // the epilogue is ignored
    held_.append(data, length);
    while (Step()) {
    }
    return state_ != State::Failed;
}

bool MultipartReader::ReadHeaders(std::string_view block) {
    Part part;
    bool disposition = false;
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find("\r\n", start);
        if (end == std::string_view::npos) end = block.size();
        const std::string_view line = block.substr(start, end - start);
        start = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return Fail("a part header without a colon");
        // Other part headers, such as Content-Type, are skipped, but they still need a colon.
        if (Lower(line.substr(0, colon)) != "content-disposition") continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        if (Lower(value.substr(0, 9)) != "form-data") return Fail("a part that is not form data");
        disposition = true;
        ParameterOf(value, "name", part.name);
        // The presence of `filename` makes a part a file, even when its value is empty, as when no
        // file was chosen in the form.
        part.isFile = ParameterOf(value, "filename", part.fileName);
    }
    if (!disposition) return Fail("a part without Content-Disposition");
    // Called once the whole header block has been read, so the part is complete before its first
    // byte of data.
    if (onPartBegin && !onPartBegin(part)) return Fail("part refused");
    return true;
}

// One step on the held bytes; false when it needs more bytes or has ended.
bool MultipartReader::Step() {
    switch (state_) {
    case State::Preamble: {
        const size_t at = held_.find(delimiter_);
        if (at == std::string::npos) {
            // Keep only what may still begin the delimiter.
            if (held_.size() > delimiter_.size()) held_.erase(0, held_.size() - delimiter_.size());
            return false;
        }
        held_.erase(0, at + delimiter_.size());
        state_ = State::AfterBoundary;
        return true;
    }
    case State::AfterBoundary: {
        // Two bytes are needed to tell the closing "--" from a line break.
        if (held_.size() < 2) return false;
        if (held_.compare(0, 2, "--") == 0) {
            state_ = State::Done;
            held_.clear();
            return false;
        }
        // Spaces may follow a boundary before its line break.
        const size_t lineEnd = held_.find("\r\n");
        if (lineEnd == std::string::npos) {
            if (held_.size() > 80) return Fail("no line break after a boundary");
            return false;
        }
        // With blanks alone before the line break, the first other character is the '\r' at
        // lineEnd itself; anything earlier is stray text.
        if (held_.find_first_not_of(" \t") < lineEnd) return Fail("text after a boundary");
        held_.erase(0, lineEnd + 2);
        state_ = State::Headers;
        return true;
    }
    case State::Headers: {
        const size_t end = held_.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (held_.size() > maxHeaderBytes_) return Fail("part headers too long");
            return false;
        }
        // The limit is checked again here because a long block may arrive complete in one piece
        // and so skip the check above.
        if (end > maxHeaderBytes_) return Fail("part headers too long");
        const std::string block = held_.substr(0, end);
        held_.erase(0, end + 4);
        if (!ReadHeaders(block)) return false;
        state_ = State::Body;
        return true;
    }
    case State::Body: {
        const size_t at = held_.find(delimiter_);
        if (at == std::string::npos) {
            // Everything but what may begin the delimiter belongs to the part.
            if (held_.size() >= delimiter_.size()) {
                // One byte less than the delimiter stays back, the longest beginning of it that
                // can be held without a match. With the boundary "XY" the delimiter has 6 bytes:
                // of 10 held bytes 10 - 5 = 5 go out and 5 wait.
                const size_t safe = held_.size() - (delimiter_.size() - 1);
                if (onPartData && !onPartData(held_.data(), safe)) return Fail("part refused");
                held_.erase(0, safe);
            }
            return false;
        }
        // An empty part, or one whose bytes have all gone out already, gets no call with zero
        // length.
        if (at > 0 && onPartData && !onPartData(held_.data(), at)) return Fail("part refused");
        held_.erase(0, at + delimiter_.size());
        if (onPartEnd && !onPartEnd()) return Fail("part refused");
        state_ = State::AfterBoundary;
        return true;
    }
    case State::Done:
    case State::Failed:
        return false;
    }
    return false;
}
