/*
 * Decides whether a login is accepted and whether a path may be touched, comparing against
 * settings that callbacks supply at the moment of asking. Typed folder text is turned into engine
 * form and accepted only as a full drive path; an empty result stands for no usable folder, and
 * every path check then refuses. The event handlers answer through a bool reference that they only
 * ever clear, so true has to come from the caller and an earlier refusal survives. The rename
 * check builds on the general one and adds a rule for the shared folder itself.
 */
#include "AccessPolicy.h"

#include "ActivityLog.h"
#include "FtpCtrlSocket.h"
#include "LogLines.h"
#include "NativePath.h"
#include "PathRules.h"
#include "ResolvedPath.h"

#include <QByteArray>
#include <cctype>
#include <sodium.h>

namespace {

// Compares in a time that tells nothing of where the texts differ, nor of the expected one's
// length: both are hashed to digests of one size, and the digests are compared in constant time.
bool SamePassword(const QByteArray& expected, const std::string& given) {
    // sodium_init returns 1 when the library is already set up, so calling it for each comparison
    // is fine; only a negative result means failure, and then no password matches.
    if (sodium_init() < 0) return false;
    unsigned char a[crypto_generichash_BYTES];
    unsigned char b[crypto_generichash_BYTES];
    crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char*>(expected.constData()),
                       static_cast<unsigned long long>(expected.size()), nullptr, 0);
    crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char*>(given.data()), given.size(),
                       nullptr, 0);
    return sodium_memcmp(a, b, sizeof a) == 0;
}

} // namespace

AccessPolicy::AccessPolicy(ConsoleSettings settings, ActivityLog& log)
    : settings_(std::move(settings)), log_(log) {}

bool AccessPolicy::IsFullDrivePath(const TFtpString& path) {
    if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
        path[2] != '\\')
        return false;
    size_t start = 3;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == TFtpString::npos) end = path.size();
        const TFtpString part = path.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

TFtpString AccessPolicy::SharedFolderFromText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    TFtpString engine =
        NativePath::ToEngine(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return IsFullDrivePath(engine) ? engine : TFtpString();
}

TFtpString AccessPolicy::SharedFolder() const {
    return settings_.sharedFolder ? SharedFolderFromText(settings_.sharedFolder()) : TFtpString();
}

bool AccessPolicy::IsInsideSharedFolder(const TFtpString& path) const {
    const TFtpString folder = SharedFolder();
    // As text, and on disk: a symbolic link in the shared folder that leads outside it (or
    // nowhere) does not open a way out.
    return !folder.empty() && FtpPath::IsInsideHomeDir(path, folder) &&
           ResolvedPath::StaysInside(path, folder);
}

// A right whose callback is not set counts as refused, and so does a value outside the enum, which
// falls through to the last return.
bool AccessPolicy::RightGranted(Right right) const {
    auto read = [](const std::function<bool()>& box) { return box && box(); };
    switch (right) {
    case Right::None:
        return true;
    case Right::CreateDirectories:
        return read(settings_.allowCreateDirectories);
    case Right::DeleteDirectories:
        return read(settings_.allowDeleteDirectories);
    case Right::Upload:
        return read(settings_.allowUpload);
    case Right::DeleteFiles:
        return read(settings_.allowDeleteFiles);
    case Right::Rename:
        return read(settings_.allowRename);
    }
    return false;
}

// Password and folder must both pass before anything changes: either failure leaves HomeDir as it
// was and adds no line to the log here.
void AccessPolicy::Authenticate(TFtpCtrlSocket& client, const TFtpString& userName,
                                const TFtpString& password, bool& authenticated) {
    const QByteArray expected = settings_.password ? settings_.password().toUtf8() : QByteArray();
    if (!SamePassword(expected, password)) {
        authenticated = false;
        return;
    }
    const TFtpString folder = SharedFolder();
    if (folder.empty()) {
        authenticated = false;
        return;
    }
    log_.add(LogLines::Authenticated(LogLines::TimeStamp(), LogLines::ClientPart(client), userName,
                                     client.TlsActive()));
    client.HomeDir = folder;
}

bool AccessPolicy::PasswordMatches(const TFtpString& password) const {
    const QByteArray expected = settings_.password ? settings_.password().toUtf8() : QByteArray();
    return SamePassword(expected, password);
}

void AccessPolicy::ChangeDirectory(TFtpCtrlSocket& client, const TFtpString& directory, bool& allowed) {
    (void)directory; // the client's Directory already holds the new directory
    if (!IsInsideSharedFolder(client.Directory)) allowed = false;
}

void AccessPolicy::Validate(Right right, const TFtpString& path, bool& allowed) {
    if (!IsInsideSharedFolder(path) || !RightGranted(right)) allowed = false;
}

void AccessPolicy::ValidateRename(const TFtpString& path, bool& allowed) {
    Validate(Right::Rename, path, allowed);
    // With the folder C:\share, the path C:\share\a lies inside it but not the other way round, so
    // it may be renamed; C:\share itself passes both tests and is refused.
    const TFtpString folder = SharedFolder();
    // Each inside the other: the path is the shared folder itself.
    if (FtpPath::IsInsideHomeDir(path, folder) && FtpPath::IsInsideHomeDir(folder, path)) allowed = false;
}
