/*
 * Builds the HTML pages, the style sheet and the script as strings and keeps no state between
 * calls. A page opens with Head, closes with Foot and fills the part between by appending to one
 * string, so the order of the appends is the order on the page. The addresses and field names
 * written into the forms are a contract with WebConnection::HandleRequest, HandleLogin,
 * HandleChange and StartUpload, which look for the same ones. The rights in a FolderView decide
 * which forms are drawn; the request handlers ask the policy again when a form comes in.
 */
#include "WebPages.h"

#include "WebPaths.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace WebPages {

namespace {

// Takes the raw title and escapes it here, so a caller must not escape it first. The script is
// deferred: it runs after the document is parsed and so finds the upload forms below it.
std::string Head(std::string_view title) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta name=\"referrer\" content=\"no-referrer\">"
           "<title>" +
           Escaped(title) +
           "</title><link rel=\"stylesheet\" href=\"/brindle.css\">"
           "<script src=\"/brindle.js\" defer></script></head><body>\n";
}

// Closes the body but not the main element, which the page functions close themselves before
// adding this.
const char* Foot = "</body></html>\n";

// The field must be called "t": HandleRequest looks it up under that name for the forms that need
// a session. Upload forms carry the token in their address instead.
std::string Hidden(std::string_view token) {
    return "<input type=\"hidden\" name=\"t\" value=\"" + Escaped(token) + "\">";
}

// Draws one link for each folder on the way down. For {"a", "b"} the name a links to /f/a/, and b,
// the folder being shown, is plain text marked as the current page.
std::string Breadcrumb(const std::vector<std::string>& names) {
    std::string html = "<nav aria-label=\"Folder path\" class=\"crumbs\"><a href=\"/f/\">Shared folder</a>";
    std::vector<std::string> upTo;
    for (const std::string& name : names) {
        upTo.push_back(name);
        html += " <span aria-hidden=\"true\">/</span> ";
        // Once upTo has grown to the full list, this name is the folder being shown, so it gets no
        // link to itself.
        if (upTo.size() == names.size())
            html += "<span aria-current=\"page\">" + Escaped(name) + "</span>";
        else
            html += "<a href=\"/f/" + WebPaths::EncodeNames(upTo, true) + "\">" + Escaped(name) + "</a>";
    }
    return html + "</nav>\n";
}

} // namespace

// Replaces both kinds of quotes as well, so the result fits into a quoted attribute and not just
// between tags. The bytes of a multi-byte UTF-8 character pass unchanged. Escaping twice would
// show: "&amp;" would become "&amp;amp;".
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Divides by 1024 for each unit: 1536 bytes give "1.5 KB", and 1572864 bytes go through two
// divisions to "1.5 MB".
std::string SizeText(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // The bound on unit keeps the index inside the four names, so sizes past the last unit stay in
    // TB, for example "2048.0 TB".
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// Uses gmtime_r, which fills the tm given to it instead of a buffer shared between calls. The time
// is UTC whatever the zone of the server; 0 gives "1970-01-01 00:00 UTC".
std::string DateText(int64_t mtime) {
    const std::time_t t = static_cast<std::time_t>(mtime);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return text;
}

// An empty problem leaves the alert line out. The form has no hidden token because there is no
// session yet to take one from; HandleLogin looks at the Sec-Fetch-Site header instead. The
// browser's maxlength counts characters while NicknameOf counts bytes, so the server measures the
// name again.
std::string LoginPage(std::string_view problem) {
    std::string html = Head("Shared folder: log in");
    html += "<main><h1>Shared folder</h1>\n";
    if (!problem.empty()) html += "<p class=\"problem\" role=\"alert\">" + Escaped(problem) + "</p>\n";
    html += "<form method=\"post\" action=\"/login\">"
            "<p><label for=\"password\">Password</label>"
            "<input id=\"password\" name=\"password\" type=\"password\" required autofocus "
            "autocomplete=\"current-password\"></p>"
            "<p><label for=\"nickname\">Your name (optional, shown in the sharer's log)</label>"
            "<input id=\"nickname\" name=\"nickname\" type=\"text\" maxlength=\"40\" "
            "autocomplete=\"nickname\"></p>"
            "<p><button type=\"submit\">Open the folder</button></p></form></main>\n";
    return html + Foot;
}

// Takes the view by value, so the sort below reorders this copy and leaves the caller's entries as
// they were.
std::string FolderPage(FolderView view) {
    std::sort(view.entries.begin(), view.entries.end(), [](const Entry& a, const Entry& b) {
        if (a.isDir != b.isDir) return a.isDir;
        // Names are compared byte by byte, so capitals come before small letters: "Zoo" stands
        // before "apple".
        return a.name < b.name;
    });
    const std::string here = "/f/" + WebPaths::EncodeNames(view.names, true);
    // Ends with a slash below the shared folder and is empty for the shared folder itself, so the
    // addresses become /zip/a/ or just /zip/.
    const std::string hereAction = WebPaths::EncodeNames(view.names, true);
    std::string html = Head(view.names.empty() ? std::string("Shared folder") : view.names.back());
    html += "<header><form method=\"post\" action=\"/logout\" class=\"logout\">" + Hidden(view.formToken) +
            "<span>" + Escaped(view.nickname.empty() ? std::string("Logged in") : view.nickname) +
            "</span> <button type=\"submit\">Log out</button></form>" + Breadcrumb(view.names) +
            "</header>\n<main>\n";
    if (!view.notice.empty())
        html += "<p class=\"notice\" role=\"status\">" + Escaped(view.notice) + "</p>\n";
    html += "<p><a href=\"/zip/" + hereAction + "\" download>Download this folder as a ZIP file</a></p>\n";
    html += "<table><caption class=\"hidden\">Contents</caption><thead><tr><th scope=\"col\">Name</th>"
            "<th scope=\"col\">Size</th><th scope=\"col\">Changed</th></tr></thead><tbody>\n";
    // The shared folder has no parent to offer, and end() - 1 below needs at least one name. For
    // {"a", "b"} the link leads to /f/a/.
    if (!view.names.empty()) {
        std::vector<std::string> up(view.names.begin(), view.names.end() - 1);
        html += "<tr><td><a href=\"/f/" + WebPaths::EncodeNames(up, true) +
                "\">&uarr; Up one folder</a></td><td></td><td></td></tr>\n";
    }
    if (view.entries.empty()) html += "<tr><td colspan=\"3\">This folder is empty.</td></tr>\n";
    for (const Entry& e : view.entries) {
        std::vector<std::string> path = view.names;
        path.push_back(e.name);
        // The closing slash on a folder matters: HandleFolderOrFile takes an address with it for a
        // listing and one without it for a file.
        const std::string link = "/f/" + WebPaths::EncodeNames(path, e.isDir);
        html += "<tr><td>";
        if (e.isDir)
            html += "<a class=\"dir\" href=\"" + link + "\">" + Escaped(e.name) + "/</a>";
        else
            html += "<a href=\"" + link + "\" download>" + Escaped(e.name) + "</a>";
        // Makes the same choice of right by kind as HandleChange, so the Delete button shown
        // matches the right that will be asked for.
        const bool mayDelete = e.isDir ? view.rights.deleteDirectories : view.rights.deleteFiles;
        if (mayDelete || view.rights.rename) {
            // Written without a closing slash for folders too, since HandleChange finds out from
            // the disk whether the name is a folder.
            const std::string target = Escaped(WebPaths::EncodeNames(path, false));
            html += "<details><summary>Change</summary>";
            if (view.rights.rename)
                html += "<form method=\"post\" action=\"/do/rename/" + target + "\">" +
                        Hidden(view.formToken) + "<label>New name <input name=\"name\" required value=\"" +
                        Escaped(e.name) + "\"></label> <button type=\"submit\">Rename</button></form>";
            if (mayDelete)
                html += "<form method=\"post\" action=\"/do/delete/" + target + "\">" +
                        Hidden(view.formToken) + "<button type=\"submit\">Delete " + Escaped(e.name) +
                        "</button></form>";
            html += "</details>";
        }
        html += "</td><td>" + (e.isDir ? std::string() : SizeText(e.size)) + "</td><td>" + DateText(e.mtime) +
                "</td></tr>\n";
    }
    html += "</tbody></table>\n";
    if (view.rights.upload) {
        // The token goes into the query because StartUpload has to check it before it makes the
        // sink that takes the body.
        const std::string action = "/do/upload/" + hereAction + "?t=" + Escaped(view.formToken);
        html +=
            "<section><h2>Upload</h2><form method=\"post\" enctype=\"multipart/form-data\" class=\"upload\" "
            "action=\"" +
            action +
            "\"><p><label>Files <input type=\"file\" name=\"file\" multiple required></label> "
            "<button type=\"submit\">Upload files</button></p></form>\n";
        if (view.rights.createDirectories)
            html +=
                "<form method=\"post\" enctype=\"multipart/form-data\" class=\"upload\" action=\"" + action +
                "\"><p><label>A folder <input type=\"file\" name=\"file\" webkitdirectory required></label> "
                "<button type=\"submit\">Upload folder</button></p></form>\n";
        // The script looks up the first progress element of the page and unhides it, so both
        // upload forms share this one bar.
        html += "<progress hidden max=\"100\" value=\"0\"></progress></section>\n";
    }
    // The address names the folder that will hold the new one; the typed name travels in the field
    // "name", and HandleChange joins the two.
    if (view.rights.createDirectories)
        html += "<section><h2>New folder</h2><form method=\"post\" action=\"/do/mkdir/" + hereAction + "\">" +
                Hidden(view.formToken) +
                "<label>Name <input name=\"name\" required></label> <button type=\"submit\">Create "
                "folder</button></form></section>\n";
    (void)here;
    html += "</main>\n";
    return html + Foot;
}

// The heading and the text are passed raw and escaped here. The link must already be a
// percent-encoded address, as this adds HTML escaping and nothing else; an empty one leaves the
// link out.
std::string MessagePage(std::string_view heading, std::string_view text, std::string_view backLink) {
    std::string html = Head(heading);
    html += "<main><h1>" + Escaped(heading) + "</h1><p>" + Escaped(text) + "</p>";
    if (!backLink.empty()) html += "<p><a href=\"" + Escaped(backLink) + "\">Back</a></p>";
    return html + "</main>\n" + Foot;
}

// The class names have to agree with those the page functions write. The class "hidden" moves the
// table's caption off the screen instead of using display:none, so a screen reader can still read
// it.
std::string StyleSheet() {
    return "body{font-family:system-ui,sans-serif;margin:0 auto;max-width:50rem;padding:0.5rem 1rem;"
           "line-height:1.5;color:#111;background:#fff}\n"
           "a{color:#0645ad}a:focus,button:focus,input:focus,summary:focus{outline:3px solid #f90;"
           "outline-offset:2px}\n"
           "table{width:100%;border-collapse:collapse}th,td{text-align:left;padding:0.4rem;"
           "border-bottom:1px solid #ddd;vertical-align:top;overflow-wrap:anywhere}\n"
           "td:nth-child(2),td:nth-child(3),th:nth-child(2),th:nth-child(3){white-space:nowrap}\n"
           "@media (max-width:36rem){td:nth-child(3),th:nth-child(3){display:none}}\n"
           "button,input{font:inherit;padding:0.3rem 0.6rem}label{display:block}\n"
           ".problem{color:#a00;font-weight:bold}.notice{background:#eef;padding:0.5rem}\n"
           ".hidden{position:absolute;left:-9999px}.crumbs{margin:0.5rem 0}.logout{float:right}\n"
           "details{display:inline-block;margin-left:0.5rem}details form{margin:0.3rem 0}\n";
}

// Without a progress bar or XMLHttpRequest the handler returns before preventDefault, and the
// browser sends the form itself. The request follows the redirect that FinishUpload answers with,
// so responseURL is the folder's address by the time it is opened.
std::string Script() {
    // Shows an upload's progress; the form works the same without it. A finished upload leads to
    // the folder's page; a refusal shows the server's page about it.
    return "document.querySelectorAll('form.upload').forEach(function(form){\n"
           " form.addEventListener('submit',function(ev){\n"
           "  var bar=document.querySelector('progress');if(!bar||!window.XMLHttpRequest)return;\n"
           "  ev.preventDefault();var x=new XMLHttpRequest();x.open('POST',form.action);\n"
           "  bar.hidden=false;x.upload.onprogress=function(e){if(e.lengthComputable)"
           "bar.value=100*e.loaded/e.total;};\n"
           "  x.onload=function(){if(x.status<400){location.assign(x.responseURL);return;}\n"
           "   var page=new DOMParser().parseFromString(x.responseText,'text/html');"
           "document.body.replaceWith(page.body);};\n"
           "  x.onerror=function(){bar.hidden=true;alert('The upload did not arrive.');};\n"
           "  x.send(new FormData(form));});});\n";
}

} // namespace WebPages
