"""A browser's visit in brindle-share's log reads like an FTP visit: "connected" and "disconnected"
for every connection with the browser's address, the login as USER and PASS with the friend's name,
each command with its reply (LIST and RETR with 150 and 226, REST with 350, refusals with their
5xx), QUIT with 221; the name the browser typed is made printable on every line."""
import ftplib
import os
import re
import ssl
import unittest

import web_helper as w
from share_helper import make_tree, temp_dir

CLIENT = "Ann?@127.0.0.1"  # the typed name carries a right-to-left override: shown as '?'
TYPED_NAME = "Ann\u202e"


def unstamped(line):
    """The line without its time stamp (whatever the locale's format: the stamp ends with the
    seconds)."""
    return re.sub(r"^.*?\d\d:\d\d:\d\d(?: ?[AaPp]\.?[Mm]\.?)?", "", line, count=1)


def keep_alive(conn, share, method, path, cookie=None, body=b"", headers=()):
    """One request on a connection kept open, as a browser sends it."""
    lines = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1:%d" % share.web_port]
    if cookie:
        lines.append("Cookie: " + cookie)
    if body or method == "POST":
        lines.append("Content-Length: %d" % len(body))
    lines += list(headers)
    conn.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + body)
    return w.read_response(conn, head_only=method == "HEAD")


def multipart(name, content, boundary="----visit"):
    body = ("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"%s\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" % (boundary, name)).encode() + content + b"\r\n"
    return body + ("--%s--\r\n" % boundary).encode(), "Content-Type: multipart/form-data; boundary=" + boundary


class VisitLogTest(unittest.TestCase):
    def setUp(self):
        root = temp_dir(self)
        self.folder = os.path.join(root, "share")
        make_tree(self.folder)
        # Every right but deleting files, so that one refusal of a right is in the visit too.
        self.share = w.WebShare(self.folder, "--allow-mkdir", "--allow-rmdir", "--allow-upload", "--allow-rename")
        self.addCleanup(lambda: self.assertEqual(self.share.stop(), 0))

    def lines_after(self, start, count):
        """The next `count` log lines from `start` on (stamps removed), waiting for them."""
        self.share.wait_for_line(".", start=start + count - 1)
        return [unstamped(l) for l in self.share.lines[start:start + count]]

    def expect(self, start, expected, what):
        got = self.lines_after(start, len(expected))
        self.assertEqual(got, expected, what)
        return start + len(expected)

    def first_visit_line(self):
        line = self.share.wait_for_line(r"! @127\.0\.0\.1 connected$")
        self.assertIsNotNone(line)
        return self.share.lines.index(line)

    def test_a_browser_visit_logs_the_lines_of_an_ftp_visit(self):
        c = CLIENT
        with w.connect(self.share) as conn:
            at = self.first_visit_line()
            login = keep_alive(conn, self.share, "POST", "/login",
                               body=w.form({"password": w.PASSWORD, "nickname": TYPED_NAME}),
                               headers=["Content-Type: application/x-www-form-urlencoded"])
            self.assertEqual(login.status, 303)
            cookie = login.header("set-cookie").split(";")[0]
            at = self.expect(at, ["! @127.0.0.1 connected", "< @127.0.0.1 USER Ann?",
                                  "> %s 331 Password required for Ann?." % c, "< %s PASS ********" % c,
                                  "! %s User 'Ann?' is authenticated (TLS)" % c,
                                  "> %s 230 User Ann? logged in." % c], "login")
            page = keep_alive(conn, self.share, "GET", "/f/", cookie=cookie).body.decode()
            token = re.search(r'name="t" value="([0-9a-f]+)"', page).group(1)
            at = self.expect(at, ["< %s LIST /" % c, "> %s 150 Opening data connection for directory list." % c,
                                  "> %s 226 File sent ok" % c], "the folder's page")
            body, content_type = multipart("up.txt", b"12345")
            # (what the browser does, its request, its answer's status, the lines it must log)
            steps = [
                ("a sub-folder", ("GET", "/f/sub%20dir/"), 200,
                 ["< %s LIST /sub dir/" % c, "> %s 150 Opening data connection for directory list." % c,
                  "> %s 226 File sent ok" % c]),
                ("a download", ("GET", "/f/readme.txt"), 200,
                 ["< %s RETR /readme.txt" % c, "> %s 150 Opening data connection for /readme.txt." % c,
                  "> %s 226 File sent ok" % c]),
                ("a download resumed", ("GET", "/f/readme.txt", b"", ["Range: bytes=3-"]), 206,
                 ["< %s REST 3" % c, "> %s 350 REST supported. Ready to resume at byte offset 3." % c,
                  "< %s RETR /readme.txt" % c, "> %s 150 Opening data connection for /readme.txt." % c,
                  "> %s 226 File sent ok" % c]),
                ("a file's size", ("HEAD", "/f/binary.bin"), 200, ["< %s SIZE /binary.bin" % c, "> %s 213 10240" % c]),
                ("a missing file", ("GET", "/f/missing.txt"), 404,
                 ["< %s RETR /missing.txt" % c, "> %s 550 Command failed: File not found." % c]),
                ("a name outside the folder, with a control character", ("GET", "/f/..%2f%1b.txt"), 400,
                 ["< %s RETR ..%%2f%%1b.txt" % c, "> %s 550 Refused: not a plain name." % c]),
                # A ZIP ends with its connection (its length is not known before): on one of its own.
                ("the folder as a ZIP", ("GET", "/zip/other/"), 200,
                 ["! @127.0.0.1 connected", "< %s RETR /other/" % c,
                  "> %s 150 Opening data connection for /other/." % c, "> %s 226 File sent ok" % c,
                  "! %s disconnected" % c]),
                ("a new folder", ("POST", "/do/mkdir/", w.form({"t": token, "name": "new"})), 303,
                 ["< %s MKD /new" % c, "> %s 257 '/new': directory created." % c]),
                ("a rename", ("POST", "/do/rename/new", w.form({"t": token, "name": "newer"})), 303,
                 ["< %s RNFR /new" % c, "> %s 350 File exists, ready for destination name." % c,
                  "< %s RNTO /newer" % c, "> %s 250 File '/new' renamed to '/newer'." % c]),
                ("a folder deleted", ("POST", "/do/delete/newer", w.form({"t": token})), 303,
                 ["< %s RMD /newer" % c, "> %s 250 '/newer': directory removed." % c]),
                ("an upload", ("POST", "/do/upload/?t=" + token, body, [content_type]), 303,
                 ["< %s STOR /up.txt" % c, "> %s 150 Opening data connection for /up.txt." % c,
                  "> %s 226 File received ok" % c]),
                ("a file deleted without the right", ("POST", "/do/delete/up.txt", w.form({"t": token})), 403,
                 ["< %s DELE /up.txt" % c, "> %s 550 Permission denied." % c]),
                ("a form from elsewhere", ("POST", "/do/mkdir/", w.form({"t": "0" * 64, "name": "x"})), 403,
                 ["< %s MKD /" % c, "> %s 550 Refused: the form did not come from this page." % c]),
                ("the logout", ("POST", "/logout", w.form({"t": token})), 303,
                 ["< %s QUIT " % c, "> %s 221 Goodbye." % c]),
                ("a folder after the logout", ("GET", "/f/"), 303,
                 ["< @127.0.0.1 LIST /", "> @127.0.0.1 530 Please login with USER and PASS."]),
            ]
            for what, (method, path, *rest), status, expected in steps:
                data = rest[0] if rest else b""
                headers = rest[1] if len(rest) > 1 else []
                if path.startswith("/zip/"):
                    r = w.request(self.share, method, path, cookie=cookie)
                else:
                    r = keep_alive(conn, self.share, method, path, cookie=cookie, body=data, headers=headers)
                self.assertEqual(r.status, status, what)
                at = self.expect(at, expected, what)
        self.expect(at, ["! %s disconnected" % c], "the connection's end, with the last friend's name")
        self.assertFalse(any(w.PASSWORD in line for line in self.share.lines))

    def test_a_download_cut_short_logs_426(self):
        with open(os.path.join(self.folder, "huge.bin"), "wb") as f:
            f.truncate(1 << 30)  # far more than the socket buffers hold
        cookie, _ = w.log_in(self.share, nickname="Ann")
        login_end = self.share.wait_for_line(r"! Ann@127\.0\.0\.1 disconnected$")
        start = self.share.lines.index(login_end) + 1
        with w.connect(self.share) as conn:
            conn.sendall(("GET /f/huge.bin HTTP/1.1\r\nHost: x\r\nCookie: %s\r\n\r\n" % cookie).encode())
            self.assertEqual(w.read_response(conn, head_only=True).status, 200)
        end = self.share.wait_for_line(r"! Ann@127\.0\.0\.1 disconnected$", start=start)
        self.assertIsNotNone(end)
        lines = [unstamped(l) for l in self.share.lines[start:self.share.lines.index(end, start) + 1]]
        self.assertEqual(lines[-4:], ["< Ann@127.0.0.1 RETR /huge.bin",
                                      "> Ann@127.0.0.1 150 Opening data connection for /huge.bin.",
                                      "> Ann@127.0.0.1 426 Connection closed; transfer aborted.",
                                      "! Ann@127.0.0.1 disconnected"])

    def test_a_wrong_password_logs_its_refusal(self):
        r = w.request(self.share, "POST", "/login", body=w.form({"password": "wrong", "nickname": "bob"}))
        self.assertEqual(r.status, 403)
        at = self.first_visit_line()
        self.expect(at, ["! @127.0.0.1 connected", "< @127.0.0.1 USER bob",
                         "> bob@127.0.0.1 331 Password required for bob.", "< bob@127.0.0.1 PASS ********",
                         "> bob@127.0.0.1 530 Login incorrect.", "! bob@127.0.0.1 disconnected"], "wrong password")

    def test_the_login_lines_are_those_of_an_ftp_login_over_tls(self):
        context = ssl.create_default_context(cafile=self.share.ca)
        ftp = ftplib.FTP_TLS(context=context, timeout=w.TIMEOUT)
        ftp.connect("127.0.0.1", self.share.port)
        ftp.login("Ann", w.PASSWORD)
        ftp.quit()
        ftp_end = self.share.wait_for_line(r"! Ann@127\.0\.0\.1 disconnected$")
        self.assertIsNotNone(ftp_end)
        start = len(self.share.lines)
        with w.connect(self.share) as conn:
            login = keep_alive(conn, self.share, "POST", "/login",
                               body=w.form({"password": w.PASSWORD, "nickname": "Ann"}),
                               headers=["Content-Type: application/x-www-form-urlencoded"])
            cookie = login.header("set-cookie").split(";")[0]
            page = keep_alive(conn, self.share, "GET", "/f/", cookie=cookie).body.decode()
            token = re.search(r'name="t" value="([0-9a-f]+)"', page).group(1)
            keep_alive(conn, self.share, "POST", "/logout", cookie=cookie, body=w.form({"t": token}))
        self.assertIsNotNone(self.share.wait_for_line(r"! Ann@127\.0\.0\.1 disconnected$", start=start))

        def visit(lines, first):
            """From the connection to the end, without what only one side has: FTP's TLS set-up
            (AUTH, PBSZ, PROT) and the web's folder page."""
            out = []
            for line in lines[first:]:
                text = unstamped(line)
                if re.search(r" (AUTH|PBSZ|PROT|LIST) |^> \S+ (234|200|150|226) ", text):
                    continue
                out.append(text)
                if text.endswith(" disconnected"):
                    break
            return out

        ftp_start = max(i for i, l in enumerate(self.share.lines[:start]) if l.endswith("@127.0.0.1 connected"))
        self.assertEqual(visit(self.share.lines, start), visit(self.share.lines, ftp_start))


if __name__ == "__main__":
    unittest.main()
