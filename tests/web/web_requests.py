"""brindle-share's web page against raw requests and curl: the login and its session, downloads
with Range, the rights of every change, the log lines, and the bad requests a stranger can send,
each refused with a clear status while the server goes on serving."""
import hashlib
import os
import socket
import ssl
import subprocess
import time
import unittest

import web_helper as w
from share_helper import make_tree, run, temp_dir, tree_digest


class WebFixture(unittest.TestCase):
    options = ()

    def setUp(self):
        self.root = temp_dir(self)
        self.folder = os.path.join(self.root, "share")
        os.makedirs(self.folder)
        with open(os.path.join(self.root, "secret.txt"), "wb") as f:
            f.write(b"not for friends\n")
        make_tree(self.folder)
        self.share = w.WebShare(self.folder, *self.options)
        self.addCleanup(lambda: self.assertEqual(self.share.stop(), 0))

    def assertServing(self):
        """The server still answers a plain request."""
        r = w.request(self.share, "GET", "/")
        self.assertEqual(r.status, 200)


class SessionTest(WebFixture):
    def test_login_gives_a_session_cookie_that_only_its_address_may_use(self):
        cookie, header = w.log_in(self.share, nickname="Ann")
        for attribute in ("HttpOnly", "SameSite=Strict", "Path=/", "Secure"):
            self.assertIn(attribute, header)
        self.assertRegex(cookie, r"^__Host-brindle=[0-9a-f]{64}$")
        page = w.request(self.share, "GET", "/f/", cookie=cookie)
        self.assertEqual(page.status, 200)
        self.assertIn(b"sub dir/", page.body)
        self.assertEqual(page.header("cache-control"), "no-store")
        self.assertNotIn("unsafe-inline", page.header("content-security-policy"))
        # The same cookie from another address of this machine is not honoured.
        other = w.request(self.share, "GET", "/f/", cookie=cookie, source="127.0.0.2")
        self.assertEqual(other.status, 303)
        self.assertEqual(other.header("location"), "/")
        # A guessed cookie is not either.
        self.assertEqual(w.request(self.share, "GET", "/f/", cookie="__Host-brindle=" + "0" * 64).status, 303)

    def test_logout_ends_the_session_and_the_log_shows_the_visit(self):
        cookie, _ = w.log_in(self.share, nickname="Ann")
        token = w.form_token(self.share, cookie)
        self.assertEqual(w.request(self.share, "POST", "/logout", cookie=cookie, body=w.form({"t": token})).status,
                         303)
        self.assertEqual(w.request(self.share, "GET", "/f/", cookie=cookie).status, 303)
        for pattern in (r"< Ann@127\.0\.0\.1 PASS \*{8}$", r"! @127\.0\.0\.1 connected$",
                        r"! Ann@127\.0\.0\.1 User 'Ann' is authenticated \(TLS\)$",
                        r"> Ann@127\.0\.0\.1 230 User Ann logged in\.$", r"< Ann@127\.0\.0\.1 LIST /$",
                        r"< Ann@127\.0\.0\.1 QUIT $", r"! Ann@127\.0\.0\.1 disconnected$"):
            self.assertIsNotNone(self.share.wait_for_line(pattern), pattern)
        self.assertFalse(any(w.PASSWORD in line for line in self.share.lines))

    def test_wrong_passwords_are_held_back_then_the_address_is_locked_out(self):
        for attempt in range(3):
            r = w.request(self.share, "POST", "/login", body=w.form({"password": "guess%d" % attempt}))
            self.assertEqual(r.status, 403)
            self.assertIn(b"not the right one", r.body)
        # Locked now: even the right password waits.
        r = w.request(self.share, "POST", "/login", body=w.form({"password": w.PASSWORD}))
        self.assertEqual(r.status, 429)
        self.assertIsNotNone(r.header("retry-after"))
        # Another address is not held back by this one's guesses.
        w.log_in(self.share, source="127.0.0.2")
        self.assertIsNotNone(self.share.wait_for_line(r"> browser@127\.0\.0\.1 530 Login incorrect\.$"))

    def test_a_login_form_from_another_site_is_refused(self):
        r = w.request(self.share, "POST", "/login", body=w.form({"password": w.PASSWORD}),
                      headers=["Sec-Fetch-Site: cross-site"])
        self.assertEqual(r.status, 403)
        self.assertIsNone(r.header("set-cookie"))


class TransportTest(WebFixture):
    def test_plain_http_on_the_web_port_is_only_redirected_to_https(self):
        cookie, _ = w.log_in(self.share)
        for method, path, body in (("GET", "/", b""), ("GET", "/f/readme.txt", b""),
                                   ("POST", "/login", w.form({"password": w.PASSWORD}))):
            r = w.request(self.share, method, path, cookie=cookie, body=body, plain=True)
            self.assertEqual(r.status, 301, path)
            self.assertEqual(r.header("location"), "https://127.0.0.1:%d%s" % (self.share.web_port, path))
            self.assertIsNone(r.header("set-cookie"))
            self.assertNotIn(b"hello", r.body)
        # A broken handshake harms nothing.
        try:
            self.assertIsNone(w.exchange(self.share, b"\x16\x03\x01\x00\x05hello", plain=True))
        except ConnectionResetError:
            pass
        self.assertServing()

    def test_without_a_certificate_given_a_self_signed_one_is_made_and_kept(self):
        folder = os.path.join(self.root, "share")
        fingerprints, shares = [], []
        for _ in range(2):
            share = w.WebShare(folder, own_certificate=False, config=shares[0].config if shares else None)
            shares.append(share)
            line = share.wait_for_line(r"^Web page certificate ([0-9A-F:]{95}) \(SHA-256\)$")
            self.assertIsNotNone(line)
            fingerprints.append(line.split()[3])
            served = ssl.get_server_certificate(("127.0.0.1", share.web_port))
            self.assertEqual(hashlib.sha256(ssl.PEM_cert_to_DER_cert(served)).hexdigest().upper(),
                             fingerprints[-1].replace(":", ""))
            share.stop()
        self.assertEqual(fingerprints[0], fingerprints[1])


class DownloadTest(WebFixture):
    def test_download_names_the_file_in_utf8_and_never_shows_it_as_a_page(self):
        cookie, _ = w.log_in(self.share)
        r = w.request(self.share, "GET", "/f/sub%20dir/note.txt", cookie=cookie)
        self.assertEqual(r.status, 200)
        self.assertEqual(r.body, "K\u00f6ln und Z\u00fcrich\n".encode())
        self.assertEqual(r.header("content-disposition"),
                         "attachment; filename=\"note.txt\"; filename*=UTF-8''note.txt")
        self.assertEqual(r.header("content-type"), "application/octet-stream")
        self.assertTrue(r.header("content-security-policy").startswith("sandbox"))
        self.assertIsNotNone(self.share.wait_for_line(r"> ann@127\.0\.0\.1 226 File sent ok$"))

    def test_ranges_resume_a_large_file_past_4_gib(self):
        # A sparse file of 5 GiB whose last part holds distinct bytes.
        big = os.path.join(self.folder, "big.img")
        tail = os.urandom(3 * 1024 * 1024)
        with open(big, "wb") as f:
            f.truncate(5 << 30)
            f.seek((5 << 30) - len(tail))
            f.write(tail)
        cookie, _ = w.log_in(self.share)
        start = (5 << 30) - len(tail)
        out = os.path.join(self.root, "part")
        # Half of the tail, then curl resumes where its file ends.
        first = self.share.curl("-H", "Cookie: " + cookie, "-r",
                     "%d-%d" % (start, start + len(tail) // 2 - 1), "-o", out, self.share.base() + "/f/big.img")
        self.assertEqual(first.returncode, 0, first.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), tail[:len(tail) // 2])
        whole = os.path.join(self.root, "resumed")
        with open(whole, "wb") as f:
            f.truncate(start)  # what a first, cut download left (sparse below, then the first half)
            f.seek(start)
            f.write(tail[:len(tail) // 2])
        resumed = self.share.curl("-H", "Cookie: " + cookie, "-C", "-", "-o", whole, "-w", "%{http_code}",
                                  self.share.base() + "/f/big.img")
        self.assertEqual(resumed.returncode, 0, resumed.stderr)
        self.assertEqual(resumed.stdout, b"206")
        with open(whole, "rb") as f:
            f.seek(start)
            self.assertEqual(hashlib.sha256(f.read()).digest(), hashlib.sha256(tail).digest())
        cases = [("bytes=-10", 206, tail[-10:], "bytes %d-%d/%d" % ((5 << 30) - 10, (5 << 30) - 1, 5 << 30)),
                 ("bytes=%d-" % (5 << 30), 416, b"", "bytes */%d" % (5 << 30)),
                 ("bytes=0-1,5-6", 200, None, None)]
        for header, status, body, content_range in cases:
            with w.connect(self.share) as sock:
                sock.sendall(("GET /f/big.img HTTP/1.1\r\nHost: x\r\nCookie: %s\r\nRange: %s\r\n\r\n"
                              % (cookie, header)).encode())
                r = w.read_response(sock, head_only=(status == 200))
            self.assertEqual(r.status, status, header)
            if body is not None:
                self.assertEqual(r.body, body, header)
            self.assertEqual(r.header("content-range"), content_range, header)

    def test_keep_alive_serves_many_requests_on_one_connection(self):
        cookie, _ = w.log_in(self.share)
        with w.connect(self.share) as sock:
            # Sent all at once: answered one after the other, in order.
            sock.sendall(b"".join(b"GET /f/readme.txt HTTP/1.1\r\nHost: x\r\nCookie: %s\r\n\r\n" % cookie.encode()
                                  for _ in range(20)))
            for _ in range(20):
                r = w.read_response(sock)
                self.assertEqual((r.status, r.body), (200, b"hello\r\nworld\n"))

    def test_folder_as_zip_unpacks_to_the_same_tree(self):
        cookie, _ = w.log_in(self.share)
        out = os.path.join(self.root, "folder.zip")
        got = self.share.curl("-H", "Cookie: " + cookie, "-o", out, self.share.base() + "/zip/")
        self.assertEqual(got.returncode, 0, got.stderr)
        unpacked = os.path.join(self.root, "unpacked")
        done = run(["python3", "-m", "zipfile", "-e", out, unpacked])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(tree_digest(unpacked), tree_digest(self.folder))


class BadRequestTest(WebFixture):
    def test_each_bad_request_is_refused_and_the_server_goes_on(self):
        cookie, _ = w.log_in(self.share)
        cases = [
            ("100 KB of headers", b"GET / HTTP/1.1\r\nHost: x\r\n" + b"X-Filler: " + b"a" * 100000 + b"\r\n\r\n",
             {431}),
            ("a request line of 64 KB", b"GET /" + b"a" * 65536 + b" HTTP/1.1\r\nHost: x\r\n\r\n", {431, 414}),
            ("Transfer-Encoding with Content-Length", b"POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
             b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {400}),
            ("not HTTP", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + os.urandom(40), {400}),
            ("an unknown method", b"BREW / HTTP/1.1\r\nHost: x\r\n\r\n", {400, 405}),
            ("a form larger than allowed", b"POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n",
             {413}),
        ]
        for name, raw, statuses in cases:
            r = w.exchange(self.share, raw)
            self.assertIsNotNone(r, name)
            self.assertIn(r.status, statuses, name)
            self.assertServing()

    def test_a_body_longer_than_declared_is_read_as_a_broken_next_request(self):
        with w.connect(self.share) as sock:
            sock.sendall(b"POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\npassword=x"
                         b"SMUGGLED / HTTP/1.1\r\n\r\n")
            first = w.read_response(sock)
            self.assertEqual(first.status, 403)  # the declared body: a wrong password
            second = w.read_response(sock)
            self.assertEqual(second.status, 400)
        self.assertServing()

    def test_a_slow_request_is_closed(self):
        with w.connect(self.share) as sock:
            sock.sendall(b"GET / HTTP/1.1\r\n")
            deadline = time.monotonic() + 40
            r = None
            sock.settimeout(1)
            while time.monotonic() < deadline:
                try:
                    sock.sendall(b"X-Slow: 1\r\n")  # a line now and then, never the end
                except OSError:
                    break
                try:
                    r = w.read_response(sock, timeout=1)
                    break
                except socket.timeout:
                    continue
            self.assertIsNotNone(r)
            self.assertEqual(r.status, 408)
        self.assertServing()

    def test_traversal_spellings_reach_nothing_outside(self):
        cookie, _ = w.log_in(self.share)
        spellings = ["/f/../secret.txt", "/f/%2e%2e/secret.txt", "/f/%2E%2E%2Fsecret.txt", "/f/.%2e/secret.txt",
                     "/f/sub%20dir%2f..%2f..%2fsecret.txt", "/f/..%5csecret.txt", "/f/%c0%ae%c0%ae/secret.txt",
                     "/f/%c0%af..%c0%afsecret.txt", "/f/readme.txt%00.png", "/f/sub%20dir/../../secret.txt",
                     "/f//etc/passwd", "/f/%2fetc%2fpasswd", "/zip/..%2f", "/zip/%2e%2e/", "/f/C:/etc/passwd"]
        for path in spellings:
            r = w.request(self.share, "GET", path, cookie=cookie)
            self.assertIn(r.status, (400, 404), path)
            self.assertNotIn(b"not for friends", r.body, path)
            self.assertNotIn(b"root:", r.body, path)
        self.assertServing()

    def test_changes_without_the_form_token_are_refused(self):
        cookie, _ = w.log_in(self.share)
        for body in (w.form({"name": "new"}), w.form({"t": "0" * 64, "name": "new"})):
            r = w.request(self.share, "POST", "/do/mkdir/", cookie=cookie, body=body)
            self.assertEqual(r.status, 403)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "new")))


def multipart(files, boundary="----brindletest"):
    body = b""
    for name, content in files:
        body += ("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"%s\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\n" % (boundary, name)).encode() + content + b"\r\n"
    return body + ("--%s--\r\n" % boundary).encode(), "Content-Type: multipart/form-data; boundary=" + boundary


class RightsTest(unittest.TestCase):
    """Each change with and without its right."""

    def start(self, *rights):
        self.root = temp_dir(self)
        self.folder = os.path.join(self.root, "share")
        make_tree(self.folder)
        share = w.WebShare(self.folder, *rights)
        self.addCleanup(share.stop)
        cookie, _ = w.log_in(share)
        return share, cookie, w.form_token(share, cookie)

    def change(self, share, cookie, token, action, path, name=None):
        fields = {"t": token}
        if name is not None:
            fields["name"] = name
        return w.request(share, "POST", "/do/%s/%s" % (action, path), cookie=cookie, body=w.form(fields)).status

    def upload(self, share, cookie, token, files, folder=""):
        body, content_type = multipart(files)
        return w.request(share, "POST", "/do/upload/%s?t=%s" % (folder, token), cookie=cookie, body=body,
                         headers=[content_type])

    def test_without_rights_nothing_changes(self):
        share, cookie, token = self.start()
        before = tree_digest(self.folder)
        page = w.request(share, "GET", "/f/", cookie=cookie).body
        for control in (b"Upload", b"Rename", b"Delete", b"New folder"):
            self.assertNotIn(control, page)
        self.assertEqual(self.change(share, cookie, token, "mkdir", "", "made"), 403)
        self.assertEqual(self.change(share, cookie, token, "delete", "readme.txt"), 403)
        self.assertEqual(self.change(share, cookie, token, "delete", "empty%20dir"), 403)
        self.assertEqual(self.change(share, cookie, token, "rename", "readme.txt", "x.txt"), 403)
        self.assertEqual(self.upload(share, cookie, token, [("new.txt", b"x")]).status, 403)
        self.assertEqual(tree_digest(self.folder), before)

    def test_with_each_right_its_change_is_made(self):
        share, cookie, token = self.start("--allow-all")
        self.assertEqual(self.change(share, cookie, token, "mkdir", "", "made"), 303)
        self.assertTrue(os.path.isdir(os.path.join(self.folder, "made")))
        self.assertEqual(self.change(share, cookie, token, "rename", "readme.txt", "K\u00f6ln.txt"), 303)
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "K\u00f6ln.txt")))
        self.assertEqual(self.change(share, cookie, token, "delete", "empty.dat"), 303)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "empty.dat")))
        self.assertEqual(self.change(share, cookie, token, "delete", "empty%20dir"), 303)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "empty dir")))
        # A folder that is not empty stays; a name with a slash or a control character is no name.
        self.assertEqual(self.change(share, cookie, token, "delete", "other"), 409)
        self.assertEqual(self.change(share, cookie, token, "mkdir", "", "a/b"), 400)
        self.assertEqual(self.change(share, cookie, token, "mkdir", "", "a\x01b"), 400)
        self.assertEqual(self.change(share, cookie, token, "rename", "other", ".."), 400)
        self.assertEqual(self.change(share, cookie, token, "rename", "other", "sub dir"), 409)  # taken
        data = os.urandom(2 * 1024 * 1024 + 17)
        r = self.upload(share, cookie, token, [("up.bin", data), ("tree/inner/deep.txt", b"deep")], "made/")
        self.assertEqual(r.status, 303)
        with open(os.path.join(self.folder, "made", "up.bin"), "rb") as f:
            self.assertEqual(f.read(), data)
        with open(os.path.join(self.folder, "made", "tree", "inner", "deep.txt"), "rb") as f:
            self.assertEqual(f.read(), b"deep")
        self.assertEqual([n for n in os.listdir(os.path.join(self.folder, "made")) if n.endswith(".tmp")], [])
        # With the delete right, an upload replaces a file.
        self.assertEqual(self.upload(share, cookie, token, [("readme.txt", b"hi")]).status, 303)
        self.assertEqual(self.upload(share, cookie, token, [("readme.txt", b"again")]).status, 303)
        with open(os.path.join(self.folder, "readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"again")
        self.assertIsNotNone(share.wait_for_line(r"< ann@127\.0\.0\.1 STOR /made/up\.bin$"))
        self.assertIsNotNone(share.wait_for_line(r"> ann@127\.0\.0\.1 226 File received ok$"))

    def test_upload_without_the_delete_right_never_replaces_a_file(self):
        share, cookie, token = self.start("--allow-upload")
        before = tree_digest(self.folder)
        r = self.upload(share, cookie, token, [("readme.txt", b"replaced!")])
        self.assertEqual(r.status, 409)
        self.assertIn(b"not replaced", r.body)
        # A folder upload needs the right to create folders.
        r = self.upload(share, cookie, token, [("tree/a.txt", b"a")])
        self.assertEqual(r.status, 403)
        self.assertEqual(tree_digest(self.folder), before)
        self.assertEqual(self.upload(share, cookie, token, [("fresh.txt", b"new")]).status, 303)

    def test_an_upload_cut_short_leaves_nothing(self):
        share, cookie, token = self.start("--allow-upload")
        before = tree_digest(self.folder)
        body, content_type = multipart([("cut.bin", os.urandom(1 << 20))])
        with w.connect(share) as sock:
            sock.sendall(("POST /do/upload/?t=%s HTTP/1.1\r\nHost: x\r\nCookie: %s\r\n%s\r\nContent-Length: %d\r\n\r\n"
                          % (token, cookie, content_type, len(body))).encode() + body[:len(body) // 2])
        # The server sees the close; the temporary file goes with it.
        def unchanged():
            try:
                return tree_digest(self.folder) == before
            except FileNotFoundError:  # the temporary file went while it was read
                return False
        self.assertTrue(w.wait_until(unchanged))
        w.request(share, "GET", "/")  # the server is still there


if __name__ == "__main__":
    unittest.main()
