// The web side's reading of a request: the HTTP parser with the same settings the connection
// uses (its limits on the head), then what the server reads out of it — the path's names, the
// byte range, a form's fields and a multipart body fed in pieces whose size the input chooses.
// Properties: every accepted path is made of plain names that encode and decode back to
// themselves; a range lies inside the file; the multipart reader never gives more bytes than it
// was fed.
#include "ByteRange.h"
#include "FormFields.h"
#include "MultipartReader.h"
#include "WebPaths.h"

#include <http_parser.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Request {
    std::string url, field, value, range, contentType, body;
    bool readingValue = false;
    size_t head = 0;
};

void Keep(Request& r) {
    for (char& c : r.field)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (r.field == "range") r.range = r.value;
    if (r.field == "content-type") r.contentType = r.value;
    r.field.clear();
    r.value.clear();
}

int Url(http_parser* p, const char* at, size_t n) {
    auto& r = *static_cast<Request*>(p->data);
    if ((r.head += n) > 16 * 1024) return -1;
    r.url.append(at, n);
    return 0;
}
int Field(http_parser* p, const char* at, size_t n) {
    auto& r = *static_cast<Request*>(p->data);
    if ((r.head += n) > 16 * 1024) return -1;
    if (r.readingValue) Keep(r), r.readingValue = false;
    r.field.append(at, n);
    return 0;
}
int Value(http_parser* p, const char* at, size_t n) {
    auto& r = *static_cast<Request*>(p->data);
    if ((r.head += n) > 16 * 1024) return -1;
    r.readingValue = true;
    r.value.append(at, n);
    return 0;
}
int HeadersDone(http_parser* p) {
    auto& r = *static_cast<Request*>(p->data);
    if (r.readingValue) Keep(r);
    return 0;
}
int Body(http_parser* p, const char* at, size_t n) {
    auto& r = *static_cast<Request*>(p->data);
    if (r.body.size() < 64 * 1024) r.body.append(at, n);
    return 0;
}

void CheckPath(const std::string& url) {
    const std::string path = url.substr(0, url.find('?'));
    const auto names = WebPaths::DecodeNames(path);
    if (!names) return;
    for (const std::string& name : *names)
        if (!WebPaths::IsPlainName(name)) std::abort();
    if (WebPaths::DecodeNames(WebPaths::EncodeNames(*names, true)) != names) std::abort();
}

void CheckRange(const std::string& header, int64_t size) {
    ByteRange range;
    if (ByteRange::Read(header, size, range) != ByteRange::Reading::Part) return;
    if (range.first < 0 || range.first > range.last || range.last >= size) std::abort();
}

void CheckMultipart(const std::string& contentType, const std::string& body, size_t piece) {
    const std::string boundary = MultipartReader::BoundaryOf(contentType);
    if (boundary.empty()) return;
    MultipartReader reader(boundary, 1024);
    size_t given = 0;
    reader.onPartData = [&](const char*, size_t n) {
        given += n;
        return true;
    };
    for (size_t at = 0; at < body.size(); at += piece)
        if (!reader.Feed(body.data() + at, std::min(piece, body.size() - at))) break;
    if (given > body.size()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = data[0] % 64 + 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    http_parser_settings settings{};
    settings.on_url = Url;
    settings.on_header_field = Field;
    settings.on_header_value = Value;
    settings.on_headers_complete = HeadersDone;
    settings.on_body = Body;
    http_parser parser;
    http_parser_init(&parser, HTTP_REQUEST);
    Request request;
    parser.data = &request;
    // In pieces, as the network gives them.
    for (size_t at = 0; at < length; at += piece) {
        const size_t n = std::min(piece, length - at);
        if (http_parser_execute(&parser, &settings, text + at, n) != n) break;
    }
    CheckPath(request.url);
    CheckRange(request.range, 1000);
    CheckRange(request.range, int64_t(5) << 30);
    (void)FormFields::Read(request.body);
    CheckMultipart(request.contentType, request.body, piece);
    return 0;
}
