// What each request of the web side does: the login, the folder pages, downloads, the ZIP of a
// folder and the changes, each under the access policy's rights and written to the log in the
// same lines as the FTP visit that would do the same.
#include "ByteRange.h"
#include "ContentDisposition.h"
#include "FileSystem.h"
#include "FormFields.h"
#include "WebConnection.h"
#include "WebPages.h"
#include "WebPaths.h"
#include "WebServer.h"
#include "WebUpload.h"
#include "WebZip.h"
#include "core/ConsoleCore.h"
#include "core/LogLines.h"

#include <QTimer>

namespace {

constexpr const char* kCookieName = "brindle";
// Browsers accept a cookie with the __Host- prefix only over an encrypted connection, with Secure,
// with Path=/ and without a Domain, so the attributes HandleLogin writes must keep to that.
constexpr const char* kEncryptedCookieName = "__Host-brindle";
constexpr size_t kMaxNicknameBytes = 40;

// The nickname as the log and the page show it: printable, short, "browser" when none was given.
std::string NicknameOf(const std::string& typed) {
    // Control characters are dropped, so a line break in the typed name cannot begin a new line in
    // the log.
    std::string name;
    for (char c : typed)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    while (!name.empty() && name.front() == ' ')
        name.erase(0, 1);
    // A name that is too long is replaced as a whole and not cut, since a cut at a byte count
    // could split a UTF-8 character.
    if (name.size() > kMaxNicknameBytes || !WebPaths::IsValidUtf8(name) || name.empty()) return "browser";
    return name;
}

// Gives the path as an FTP visit would show it: {"a", "b"} becomes "/a/b", with a closing slash
// for a folder. With no names the result is "/" for a folder and empty otherwise.
std::string Shown(const std::vector<std::string>& names, bool folder) {
    std::string shown;
    for (const std::string& name : names)
        shown += "/" + name;
    if (folder) shown += "/";
    return shown;
}

// The quotes are part of the tag: size 1200 and time 1700000000 give "1200-1700000000" inside
// quotes. HandleFolderOrFile compares If-Range with this exact text.
std::string EntityTag(int64_t size, int64_t mtime) {
    return "\"" + std::to_string(size) + "-" + std::to_string(mtime) + "\"";
}

} // namespace

// Prefers the cookie of the encrypted side and falls back to the plain one; the result is empty
// when the request has neither.
std::string WebConnection::SessionToken() const {
    std::string token = FormFields::Parameter(req_.cookie, kEncryptedCookieName, ';');
    if (token.empty()) token = FormFields::Parameter(req_.cookie, kCookieName, ';');
    return token;
}

// Looks the session up by token and browser address together. The result is null without a live
// session, so callers test it, and it is fetched anew where needed instead of being kept in a
// field.
WebSessions::Session* WebConnection::CurrentSession() {
    return server_.sessions().Find(SessionToken(), peer_);
}

// Reports what was found when the request began, or what a login or logout has set since, without
// a new lookup.
bool WebConnection::LoggedIn() const {
    return sessionValid_;
}

// A request without a session leaves the earlier values alone, so the connection's last line can
// still name the friend after a logout.
void WebConnection::NoteSession() {
    if (!sessionValid_) return;
    connectionNickname_ = sessionNickname_;
    connectionLoggedIn_ = true;
}

// Routes a request by a fixed order of tests: a finished upload, the parts open to everyone, the
// method, the address, the session and then, for forms, the token. Code further down relies on the
// earlier tests, so a new address belongs after those it needs.
void WebConnection::HandleRequest() {
    WebSessions::Session* session = CurrentSession();
    // These fields are set before the first log line of the request, because the lines carry the
    // friend's name.
    sessionValid_ = session != nullptr;
    sessionNickname_ = session ? session->nickname : std::string();
    NoteSession();
    const std::string& url = req_.url;
    const std::string path = url.substr(0, url.find('?'));
    const bool get = req_.method == "GET" || req_.method == "HEAD";
    const bool post = req_.method == "POST";

    // StartUpload has already checked the session and the token of this request, and the body went
    // to the sink. It must be taken out here, as the form check below looks for the token in
    // req_.body.
    if (upload_) {
        FinishUpload();
        return;
    }
    // Served without a session, since the login page needs the style sheet too.
    if (get && (path == "/brindle.css" || path == "/brindle.js")) {
        Response r;
        r.headers.emplace_back("Content-Type", path == "/brindle.css" ? "text/css; charset=utf-8"
                                                                      : "text/javascript; charset=utf-8");
        r.body = path == "/brindle.css" ? WebPages::StyleSheet() : WebPages::Script();
        Send(std::move(r));
        return;
    }
    if (get && path == "/") {
        if (session) {
            Redirect("/f/");
            return;
        }
        Response r;
        r.body = WebPages::LoginPage({});
        Send(std::move(r));
        return;
    }
    if (post && path == "/login") {
        HandleLogin();
        return;
    }
    // From here on the request is a GET, a HEAD or a POST, so the code below can treat "not a GET
    // or HEAD" as a form.
    if (!get && !post) {
        Response r;
        r.status = 405;
        r.headers.emplace_back("Allow", "GET, HEAD, POST");
        r.body = WebPages::MessagePage("Not allowed", "This server does not do that.", "/");
        Send(std::move(r));
        return;
    }
    // rfind with position 0 tests for a prefix. Unknown addresses end in a 404 before the session
    // is looked at, so a browser asking for an icon causes no refused-login line in the log.
    const bool known = path.rfind("/f/", 0) == 0 || path.rfind("/zip/", 0) == 0 ||
                       path.rfind("/do/", 0) == 0 || path == "/logout";
    if (!known) {
        SendSimple(404, "Not found", "There is nothing at this address.");
        return;
    }
    if (!session) {
        // What FTP answers a command before the login; GET / and the page's own files are not
        // commands, so a browser that comes back after its visit ended logs only this.
        const bool zip = path.rfind("/zip/", 0) == 0;
        const bool file = path.rfind("/f/", 0) == 0 && !path.empty() && path.back() != '/';
        // Cutting 4 or 2 characters keeps the slash before the name: "/zip/a/" is logged as "/a/"
        // and "/f/a" as "/a".
        const auto [keyword, params] = get ? std::pair<std::string, std::string>(
                                                 zip || file ? "RETR" : "LIST",
                                                 LogLines::Printable(path.substr(zip ? 4 : 2)).toStdString())
                                           : FormCommand(path);
        LogLine(keyword, params, "530 Please login with USER and PASS.");
        if (get) {
            Redirect("/");
        } else {
            Response r;
            r.status = 403;
            r.body = WebPages::LoginPage("Your visit has ended. Log in again with the password.");
            Send(std::move(r));
        }
        return;
    }
    if (post) {
        // Every change carries the session's form token: a page of another site cannot make one.
        const auto fields = FormFields::Read(req_.body);
        const auto token = fields.find("t");
        // The logout is behind this check as well, so another site's page cannot end the friend's
        // visit.
        if (token == fields.end() || !WebSessions::FormTokenMatches(*session, token->second)) {
            const auto [keyword, params] = FormCommand(path);
            LogLine(keyword, params, "550 Refused: the form did not come from this page.");
            SendSimple(403, "Refused",
                       "This form did not come from the folder's own page. Open the folder again and "
                       "retry.");
            return;
        }
        if (path == "/logout") {
            HandleLogout();
            return;
        }
        if (path.rfind("/do/", 0) == 0) {
            // The search starts behind "/do/": in "/do/rename/a/b" the slash is at 10, which gives
            // the action "rename" and the path "a/b". "/do/rename" alone has no such slash and
            // names nothing.
            const size_t slash = path.find('/', 4);
            if (slash == std::string::npos) {
                SendSimple(404, "Not found", "There is nothing at this address.");
                return;
            }
            HandleChange(path.substr(4, slash - 4), path.substr(slash + 1));
            return;
        }
        // Reached by a form sent to a folder, file or ZIP address.
        SendSimple(405, "Not allowed", "This address is not for forms.");
        return;
    }
    if (path.rfind("/zip/", 0) == 0) {
        // Passes on the part behind the prefix, without a leading slash; an empty rest means the
        // shared folder itself.
        HandleZip(path.substr(5));
        return;
    }
    if (path.rfind("/f/", 0) == 0) {
        HandleFolderOrFile(path.substr(3), req_.method == "HEAD");
        return;
    }
    // A GET of /logout or of a /do/ address ends here, so following a link cannot change anything.
    SendSimple(404, "Not found", "There is nothing at this address.");
}

// The order matters: the origin of the form, then the lock on the address, then the password, then
// the new session. A wrong password is answered later from a timer, while the other outcomes
// answer before this returns.
void WebConnection::HandleLogin() {
    // No session exists yet, so there is no form token to compare; the browser's own
    // Sec-Fetch-Site header takes its place. A request without that header goes on.
    if (req_.secFetchSite == "cross-site" || req_.secFetchSite == "same-site") {
        LogLine("PASS", "", "530 Refused: the login did not come from this server's page.");
        SendSimple(403, "Refused", "The login must come from this server's own page.");
        return;
    }
    const auto fields = FormFields::Read(req_.body);
    const std::string nickname = NicknameOf(fields.count("nickname") ? fields.at("nickname") : std::string());
    const std::string password = fields.count("password") ? fields.at("password") : std::string();
    // The form's two fields, as an FTP program's USER and PASS.
    LogLine("USER", nickname, "");
    // Set before the next log lines so that they carry the new name; the delayed failure below
    // uses the field too.
    sessionNickname_ = nickname;
    connectionNickname_ = nickname;
    LogLine("", "", "331 Password required for " + nickname + ".");
    LogLine("PASS", password, "");
    // Asked before the password is tested, so during the lock even the right password is turned
    // away.
    if (server_.LoginLocked(peer_)) {
        // Rounds up to whole seconds and gives at least 1: 60000 ms give 60, and 1500 ms give 2.
        const int seconds = std::max((server_.Limits.LoginLockMs + 999) / 1000, 1);
        LogLine("", "",
                "421 Too many wrong passwords from your address: try again in " + std::to_string(seconds) +
                    (seconds == 1 ? " second." : " seconds."));
        Response r;
        r.status = 429;
        r.headers.emplace_back("Retry-After", std::to_string(std::max(server_.Limits.LoginLockMs / 1000, 1)));
        r.body =
            WebPages::LoginPage("Too many wrong passwords from your address. Wait a minute, then try again.");
        Send(std::move(r));
        return;
    }
    AccessPolicy& policy = server_.core().policy();
    // While no folder is shared, the right password is answered and counted like a wrong one.
    if (!policy.PasswordMatches(password) || policy.SharedFolder().empty()) {
        // Counted now and not after the delay, so guesses on other connections in the meantime
        // already meet the new count.
        const bool locked = server_.CountFailedLogin(peer_);
        // The connection may be gone when the timer fires. The number and the server pointer are
        // copied so that the callback can ask about the connection without touching it.
        const int id = id_;
        WebServer* server = &server_;
        // Held back like the FTP side's answer; the connection reads nothing meanwhile.
        QTimer::singleShot(std::max(server_.ftpLimits().loginFailureDelayMs, 0), server_.context(),
                           [server, id, this, locked] {
                               // Must stay the first statement: `this` may be used only once the
                               // server has confirmed that the connection still lives.
                               if (!server->IsLive(id)) return;
                               if (locked) closeAfter_ = true;
                               SendLoginFailure(sessionNickname_);
                           });
        return;
    }
    // Earlier typing errors from this address are forgotten, so they do not add up with later
    // ones.
    server_.ClearFailedLogins(peer_);
    const std::string token = server_.sessions().Open(nickname, peer_);
    // HandleRequest cleared this flag when it found no session, and NoteSession does nothing while
    // it is false, so it has to be set first.
    sessionValid_ = true;
    NoteSession();
    const QString client = LogLines::Printable(nickname) + QLatin1Char('@') + LogLines::Printable(peer_);
    server_.core().logRateLimit().add(
        QString::fromStdString(peer_), true,
        {LogLines::Authenticated(LogLines::TimeStamp(), client, nickname, server_.Encrypted())});
    LogLine("", "", "230 User " + nickname + " logged in.");
    const bool encrypted = server_.Encrypted();
    // HttpOnly keeps page scripts from reading the cookie, and SameSite=Strict keeps the browser
    // from sending it with requests that other sites start. Without a Max-Age the browser drops it
    // at the end of its own session.
    const std::string cookie = std::string(encrypted ? kEncryptedCookieName : kCookieName) + "=" + token +
                               "; Path=/; HttpOnly; SameSite=Strict" + (encrypted ? "; Secure" : "");
    Redirect("/f/", {{"Set-Cookie", cookie}});
}

// Runs from the timer of HandleLogin, after the delay. The answer holds the login form again, so
// the friend can retry at once.
void WebConnection::SendLoginFailure(const std::string& nickname) {
    (void)nickname;
    LogLine("", "", "530 Login incorrect.");
    Response r;
    r.status = 403;
    r.body = WebPages::LoginPage("That password is not the right one.");
    Send(std::move(r));
}

void WebConnection::HandleLogout() {
    LogLine("QUIT", "", "221 Goodbye.");
    // The session is ended on the server as well; clearing the cookie alone would depend on the
    // browser doing it.
    server_.EndSession(SessionToken());
    sessionValid_ = false;
    const bool encrypted = server_.Encrypted();
    // Max-Age=0 makes the browser delete the cookie. The name and the path must equal those set at
    // login, or the old cookie would stay.
    Redirect("/", {{"Set-Cookie", std::string(encrypted ? kEncryptedCookieName : kCookieName) +
                                      "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                                      (encrypted ? "; Secure" : "")}});
}

// The address alone decides what is asked: an empty path or one with a closing slash is a listing,
// anything else a file. Both ways decode the names, ask the policy about the engine path and then
// go to the disk.
void WebConnection::HandleFolderOrFile(const std::string& path, bool head) {
    const auto names = WebPaths::DecodeNames(path);
    const bool folder = path.empty() || path.back() == '/';
    AccessPolicy& policy = server_.core().policy();
    std::string home = policy.SharedFolder();
    // Adds the closing backslash when it is missing. An empty home stays empty, which is the sign
    // further down that nothing is shared.
    if (!home.empty() && home.back() != '\\') home += '\\';
    if (!names) {
        // The path did not decode, so it is logged as the browser sent it and has to be made
        // printable first.
        LogLine(folder ? "LIST" : "RETR", LogLines::Printable(path).toStdString(),
                "550 Refused: not a plain name.");
        SendSimple(400, "Not a name of this folder",
                   "This address does not name a file of the shared folder.");
        return;
    }
    const std::string engine = WebPaths::EnginePath(home, *names, folder);
    const std::string shown = Shown(*names, folder);
    // With nothing shared the answer is already no, and the policy is not asked about a path
    // without a home.
    bool allowed = !home.empty();
    if (allowed) policy.Validate(AccessPolicy::Right::None, engine, allowed);
    if (folder) {
        std::vector<FileSystem::Entry> entries;
        // A folder the policy refuses and one that does not exist get the same answer, so the
        // browser cannot tell them apart.
        if (!allowed || !FileSystem::ReadDirectory(engine, entries, home)) {
            LogLine("LIST", shown, "550 Command failed: File not found.");
            SendSimple(404, "Not found", "There is no folder " + shown + " in the shared folder.");
            return;
        }
        LogLine("LIST", shown, "150 Opening data connection for directory list.");
        WebPages::FolderView view;
        view.names = *names;
        view.nickname = sessionNickname_;
        // Without a session the token stays empty, and HandleRequest would refuse the page's
        // forms.
        if (WebSessions::Session* session = CurrentSession()) view.formToken = session->formToken;
        for (const FileSystem::Entry& e : entries) {
            // A name that is not plain is left out because DecodeNames would refuse the link made
            // from it.
            if (e.name == "." || e.name == ".." || !WebPaths::IsPlainName(e.name)) continue;
            if (e.name.rfind(".upload-", 0) == 0 && e.name.size() > 4 &&
                e.name.compare(e.name.size() - 4, 4, ".tmp") == 0)
                continue; // an upload on its way
            view.entries.push_back({e.name, e.isDir, e.size, e.mtime});
        }
        // Asks for the rights in general, to choose the forms. Whether one path may be changed is
        // asked with Validate in HandleChange.
        view.rights.upload = policy.RightGranted(AccessPolicy::Right::Upload);
        view.rights.createDirectories = policy.RightGranted(AccessPolicy::Right::CreateDirectories);
        view.rights.deleteFiles = policy.RightGranted(AccessPolicy::Right::DeleteFiles);
        view.rights.deleteDirectories = policy.RightGranted(AccessPolicy::Right::DeleteDirectories);
        view.rights.rename = policy.RightGranted(AccessPolicy::Right::Rename);
        Response r;
        r.body = WebPages::FolderPage(std::move(view));
        // Closes the pair begun with the 150 line above, once the page has gone out.
        r.logDone = "226 File sent ok";
        Send(std::move(r));
        return;
    }
    // A folder asked for without its closing slash is sent to the address that has it. A folder
    // the policy refuses does not get this redirect and falls through to the 404 below, like a
    // missing file.
    if (FileSystem::DirectoryExists(engine, home) && allowed) {
        Redirect("/f/" + WebPaths::EncodeNames(*names, true));
        return;
    }
    int64_t size = 0;
    // A refused path is not opened at all and takes the same way out as a file that is missing.
    // From here on the open file has to be closed or handed over on each way out.
    const int fd = allowed ? FileSystem::OpenForReading(engine, &size, home) : -1;
    if (fd < 0) {
        LogLine("RETR", shown, "550 Command failed: File not found.");
        SendSimple(404, "Not found", "There is no file " + shown + " in the shared folder.");
        return;
    }
    const auto stat = FileSystem::Stat(engine, home);
    // The size comes from opening the file and the time from a separate look at the path; if that
    // look fails, 0 stands for the time.
    const std::string tag = EntityTag(size, stat ? stat->mtime : 0);
    if (head) LogLine("SIZE", shown, "213 " + std::to_string(size)); // what a HEAD asks
    Response r;
    r.page = false;
    // The general type together with the attachment header makes the browser save the file, so a
    // shared HTML file is not shown as a page of this server.
    r.headers.emplace_back("Content-Type", "application/octet-stream");
    r.headers.emplace_back("Content-Disposition", ContentDisposition::Attachment(names->back()));
    r.headers.emplace_back("Accept-Ranges", "bytes");
    r.headers.emplace_back("ETag", tag);
    ByteRange range;
    ByteRange::Reading reading = ByteRange::Reading::Whole;
    // A range counts only if If-Range is missing or equals the present tag. Otherwise the whole
    // file is sent, so a resumed download does not join pieces of two different versions.
    if (!req_.range.empty() && (req_.ifRange.empty() || req_.ifRange == tag))
        reading = ByteRange::Read(req_.range, size, range);
    if (reading == ByteRange::Reading::Unsatisfiable) {
        // No FileBody takes the file over on this way out, so it is closed here.
        FileSystem::CloseFile(fd);
        LogLine("REST", std::to_string(size), "501 Required byte offset parameter bad or missing.");
        r.status = 416;
        // The star form names no range and tells the browser the real size, from which it can ask
        // again.
        r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        Send(std::move(r));
        return;
    }
    int64_t first = 0;
    int64_t count = size;
    // With a size of 1000 and a range from 200 to 299, first is 200, count is 100 and the header
    // reads "bytes 200-299/1000"; the last position is part of the range.
    if (reading == ByteRange::Reading::Part) {
        r.status = 206;
        first = range.first;
        count = range.Length();
        r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                    std::to_string(range.last) + "/" + std::to_string(size));
        if (!head)
            LogLine("REST", std::to_string(first),
                    "350 REST supported. Ready to resume at byte offset " + std::to_string(first) + ".");
    }
    if (!head) LogLine("RETR", shown, "150 Opening data connection for " + shown + ".");
    // The open file passes to FileBody here, and nothing below touches it again. The length given
    // is that of the part, not of the file.
    r.stream = std::make_unique<FileBody>(fd, first, count);
    r.streamLength = count;
    // A HEAD was logged as a SIZE question above, so it gets no line about a file sent.
    if (!head) r.logDone = "226 File sent ok";
    r.logKeyword = "RETR";
    Send(std::move(r));
}

// Treats the path as a folder whether or not it ends with a slash, because the engine path is
// built as one.
void WebConnection::HandleZip(const std::string& path) {
    const auto names = WebPaths::DecodeNames(path);
    AccessPolicy& policy = server_.core().policy();
    std::string home = policy.SharedFolder();
    if (!home.empty() && home.back() != '\\') home += '\\';
    // An address that does not decode and a missing shared folder get the same refusal; the lines
    // below need both the names and the home.
    if (!names || home.empty()) {
        LogLine("RETR", LogLines::Printable(path).toStdString(), "550 Refused: not a plain name.");
        SendSimple(400, "Not a name of this folder",
                   "This address does not name a folder of the shared folder.");
        return;
    }
    const std::string engine = WebPaths::EnginePath(home, *names, true);
    const std::string shown = Shown(*names, true);
    bool allowed = true;
    policy.Validate(AccessPolicy::Right::None, engine, allowed);
    if (!allowed || !FileSystem::DirectoryExists(engine, home)) {
        LogLine("RETR", shown, "550 Command failed: File not found.");
        SendSimple(404, "Not found", "There is no folder " + shown + " in the shared folder.");
        return;
    }
    // ZipBody gets a pointer to the policy of the server's core, not a copy.
    auto zip = std::make_unique<ZipBody>(&policy, home, *names);
    // Tested before the response starts: once a 200 and its headers have gone out, a failure could
    // no longer be told by a status.
    if (!zip->Ready()) {
        LogLine("RETR", shown, "451 The ZIP file could not be started.");
        SendSimple(500, "Not available", "The ZIP file could not be started.");
        return;
    }
    LogLine("RETR", shown, "150 Opening data connection for " + shown + ".");
    Response r;
    r.page = false;
    r.headers.emplace_back("Content-Type", "application/zip");
    // The shared folder itself has no name in the list, so its archive is called "shared
    // folder.zip".
    r.headers.emplace_back("Content-Disposition",
                           ContentDisposition::Attachment(
                               (names->empty() ? std::string("shared folder") : names->back()) + ".zip"));
    r.stream = std::move(zip);
    // The size of the archive is not known beforehand, so the closing of the connection marks its
    // end.
    r.streamLength = -1;
    r.logDone = "226 File sent ok";
    r.logKeyword = "RETR";
    Send(std::move(r));
}

// HandleRequest has checked the session and the form token before this. For mkdir the path names
// the folder that will hold the new one; for delete and rename it names the thing itself. A change
// that succeeds redirects to the page of the folder around it.
void WebConnection::HandleChange(const std::string& action, const std::string& path) {
    const auto names = WebPaths::DecodeNames(path);
    AccessPolicy& policy = server_.core().policy();
    std::string home = policy.SharedFolder();
    if (!home.empty() && home.back() != '\\') home += '\\';
    if (!names || home.empty()) {
        // FormCommand reads a whole form address, so the one that was taken apart is put together
        // again.
        const auto [keyword, params] = FormCommand("/do/" + action + "/" + path);
        LogLine(keyword, params, "550 Refused: not a plain name.");
        SendSimple(400, "Not a name of this folder",
                   "This address does not name anything in the shared folder.");
        return;
    }
    const auto fields = FormFields::Read(req_.body);
    // Comes decoded from the form's body and not from the address, so DecodeNames has not seen it
    // and each use needs its own IsPlainName check.
    const std::string typed = fields.count("name") ? fields.at("name") : std::string();
    using Right = AccessPolicy::Right;
    if (action == "mkdir") {
        std::vector<std::string> target = *names;
        target.push_back(typed);
        const std::string shown = Shown(target, false);
        // Has to come before EnginePath, which joins names without looking at them: a typed "..\x"
        // would otherwise become part of the path.
        if (!WebPaths::IsPlainName(typed)) {
            LogLine("MKD", LogLines::Printable(shown).toStdString(), "550 Permission denied.");
            SendSimple(400, "Not a usable name", "A folder cannot be named \"" + typed + "\".");
            return;
        }
        const std::string engine = WebPaths::EnginePath(home, target, true);
        bool allowed = true;
        policy.Validate(Right::CreateDirectories, engine, allowed);
        if (!allowed) {
            LogLine("MKD", shown, "550 Permission denied.");
            SendSimple(403, "Not allowed", "You may not create folders here.");
            return;
        }
        if (!FileSystem::MakeDir(engine, home)) {
            LogLine("MKD", shown, "550 Cannot create the folder.");
            SendSimple(409, "Not created",
                       "The folder " + shown + " could not be created (is the name taken?).");
            return;
        }
        LogLine("MKD", shown, "257 '" + shown + "': directory created.");
        Redirect("/f/" + WebPaths::EncodeNames(*names, true));
        return;
    }
    // An empty list means the shared folder itself, which stays as it is; end() - 1 below also
    // needs at least one name. For mkdir, handled above, an empty list is fine and means a new
    // folder at the top.
    if (names->empty()) {
        LogLine(action == "delete"   ? "RMD"
                : action == "rename" ? "RNFR"
                                     : "SITE",
                "/", "550 Permission denied.");
        SendSimple(403, "Not allowed", "The shared folder itself cannot be changed.");
        return;
    }
    const std::vector<std::string> parent(names->begin(), names->end() - 1);
    const std::string back = "/f/" + WebPaths::EncodeNames(parent, true);
    // The kind is read from the disk and not taken from the form. It decides which right is asked
    // for, whether the engine path ends in a backslash and which FTP command the log shows.
    const bool isDir = FileSystem::DirectoryExists(WebPaths::EnginePath(home, *names, true), home);
    const std::string engine = WebPaths::EnginePath(home, *names, isDir);
    const std::string shown = Shown(*names, false);
    if (action == "delete") {
        const char* keyword = isDir ? "RMD" : "DELE";
        bool allowed = true;
        policy.Validate(isDir ? Right::DeleteDirectories : Right::DeleteFiles, engine, allowed);
        if (!allowed) {
            LogLine(keyword, shown, "550 Permission denied.");
            SendSimple(403, "Not allowed",
                       isDir ? "You may not delete folders." : "You may not delete files.");
            return;
        }
        const bool removed =
            isDir ? FileSystem::RemoveDir(engine, home) : FileSystem::RemoveFile(engine, home);
        if (!removed) {
            LogLine(keyword, shown, isDir ? "500 Cannot remove directory." : "550 Cannot delete.");
            SendSimple(409, "Not deleted",
                       isDir ? "The folder " + shown + " was not deleted: only empty folders are."
                             : "The file " + shown + " could not be deleted.");
            return;
        }
        LogLine(keyword, shown,
                isDir ? "250 '" + shown + "': directory removed." : "250 File '" + shown + "' deleted.");
        Redirect(back);
        return;
    }
    if (action == "rename") {
        std::vector<std::string> target = parent;
        target.push_back(typed);
        const std::string shownTo = Shown(target, false);
        // A plain name holds no slash or backslash, so the target stays in the same parent and a
        // rename cannot move anything to another folder.
        if (!WebPaths::IsPlainName(typed)) {
            // FTP renames with two commands, so each outcome of a rename writes a pair of lines,
            // RNFR and RNTO.
            LogLine("RNFR", shown, "350 File exists, ready for destination name.");
            LogLine("RNTO", LogLines::Printable(shownTo).toStdString(), "553 Not a usable name.");
            SendSimple(400, "Not a usable name", "Nothing can be named \"" + typed + "\".");
            return;
        }
        const std::string engineTo = WebPaths::EnginePath(home, target, isDir);
        bool allowed = true;
        // The old and the new path must both be allowed. After a refusal of the first the second
        // is not asked, so its verdict cannot replace the refusal.
        policy.ValidateRename(engine, allowed);
        if (allowed) policy.ValidateRename(engineTo, allowed);
        LogLine("RNFR", shown, allowed ? "350 File exists, ready for destination name." : "");
        if (!allowed) {
            LogLine("RNTO", shownTo, "550 Permission denied.");
            SendSimple(403, "Not allowed", "You may not rename here.");
            return;
        }
        // A target that cannot be taken is answered with 409, and the friend can choose another
        // name.
        if (!FileSystem::RenameNoReplace(engine, engineTo, home)) {
            LogLine("RNTO", shownTo, "553 Cannot rename.");
            SendSimple(409, "Not renamed", "It could not be renamed (is the name " + typed + " taken?).");
            return;
        }
        LogLine("RNTO", shownTo, "250 File '" + shown + "' renamed to '" + shownTo + "'.");
        Redirect(back);
        return;
    }
    // Reached by an action other than the three above, such as "/do/copy/a".
    SendSimple(404, "Not found", "There is nothing at this address.");
}

// Decides about an upload before its body is taken in. True means that upload_ is set and ready
// for the body; false means that the refusal has already been sent, so the caller must not answer
// again.
bool WebConnection::StartUpload(const std::string& path) {
    WebSessions::Session* session = CurrentSession();
    // HandleRequest comes after the body of an upload, so the session fields are set here for the
    // log lines below.
    sessionValid_ = session != nullptr;
    sessionNickname_ = session ? session->nickname : std::string();
    NoteSession();
    const std::string query =
        req_.url.find('?') == std::string::npos ? std::string() : req_.url.substr(req_.url.find('?') + 1);
    if (!session) {
        LogLine("STOR", FormCommand("/do/upload/" + path).second, "530 Please login with USER and PASS.");
        RefuseWith(403, "Your visit has ended. Log in again with the password.");
        return false;
    }
    // The body is not there yet, so the token is read from the query, where FolderPage put it as
    // "t".
    if (!WebSessions::FormTokenMatches(*session, FormFields::Parameter(query, "t", '&'))) {
        LogLine("STOR", FormCommand("/do/upload/" + path).second,
                "550 Refused: the form did not come from this page.");
        RefuseWith(403, "This form did not come from the folder's own page.");
        return false;
    }
    AccessPolicy& policy = server_.core().policy();
    std::string home = policy.SharedFolder();
    if (!home.empty() && home.back() != '\\') home += '\\';
    const auto names = WebPaths::DecodeNames(path);
    const std::string boundary = MultipartReader::BoundaryOf(req_.contentType);
    if (!names || home.empty()) {
        LogLine("STOR", FormCommand("/do/upload/" + path).second, "550 Refused: not a plain name.");
        RefuseWith(400, "This address does not name a folder of the shared folder.");
        return false;
    }
    // Without a boundary the body cannot be split into its files, so it is turned down before a
    // sink is made.
    if (boundary.empty()) {
        RefuseWith(415, "An upload comes as a form with files.");
        return false;
    }
    if (!policy.RightGranted(AccessPolicy::Right::Upload)) {
        LogLine("STOR", Shown(*names, true), "501 Permission Denied");
        RefuseWith(403, "You may not upload files here.");
        return false;
    }
    UploadSink::Target target;
    target.policy = &policy;
    target.home = home;
    target.folder = *names;
    // The callback keeps a pointer to this connection. That holds because the connection owns the
    // sink through upload_ and, at the end, through the local in FinishUpload.
    target.log = [this](const std::string& k, const std::string& p, const std::string& a) {
        LogLine(k, p, a);
    };
    upload_ = std::make_unique<UploadSink>(std::move(target), boundary);
    return true;
}

// Answers once the request is over, in one of three ways: cut short without a stated reason,
// stopped by a problem the sink names, or a redirect to the folder.
void WebConnection::FinishUpload() {
    // Moving the sink out leaves upload_ empty, so the next request on this connection is not
    // taken for an upload; the sink itself goes away when this function returns.
    std::unique_ptr<UploadSink> upload = std::move(upload_);
    if (upload->Receiving()) LogLine("", "", "426 Connection closed; transfer aborted.");
    std::vector<std::string> folder;
    // 11 is the length of "/do/upload/". In "/do/upload/a?t=x" the question mark is at 12, so one
    // character, "a", is taken.
    if (auto names = WebPaths::DecodeNames(req_.url.substr(11, req_.url.find('?') - 11))) folder = *names;
    const std::string back = "/f/" + WebPaths::EncodeNames(folder, true);
    // An upload that is incomplete but has a stated problem goes on to the next test, so the
    // friend reads the real reason instead of this general one.
    if (!upload->Complete() && upload->Problem().empty()) {
        RefuseWith(400, "The upload did not arrive whole; nothing of the unfinished file was kept.");
        return;
    }
    if (!upload->Problem().empty()) {
        const int status = upload->Status();
        Response r;
        r.status = status;
        r.body = WebPages::MessagePage("Upload stopped", upload->Problem(), back);
        Send(std::move(r));
        return;
    }
    // The page's script follows this redirect too and opens the address it ends at.
    Redirect(back);
}
