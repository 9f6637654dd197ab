"""brindle-share with its web page, and a bounded raw HTTP client that sends exactly the bytes a
test gives (no library fixes a broken request on the way)."""
import os
import re
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import share_helper  # noqa: E402

PASSWORD = share_helper.PASSWORD
TIMEOUT = 30


class WebShare(share_helper.Share):
    def __init__(self, folder, *options, password=PASSWORD):
        super().__init__(folder, "--web-port", "0", "--no-port-mapping", *options, password=password)
        line = self.wait_for_line(r"^Web page for browsers on .* port (\d+)$")
        if line is None:
            self.stop()
            raise RuntimeError("no web page: " + "\n".join(self.lines))
        self.web_port = int(re.search(r"port (\d+)$", line).group(1))

    def base(self):
        return "http://127.0.0.1:%d" % self.web_port


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # lower-case name: list of values
        self.body = body

    def header(self, name):
        values = self.headers.get(name.lower(), [])
        return values[0] if values else None


class Connection:
    """A client connection that keeps what it read beyond one response for the next."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()

    def sendall(self, data):
        self.sock.sendall(data)

    def settimeout(self, seconds):
        self.sock.settimeout(seconds)

    def _more(self, limit=1 << 20):
        chunk = self.sock.recv(limit)
        self.buffer += chunk
        return bool(chunk)


def read_response(conn, head_only=False, timeout=TIMEOUT):
    """One response from the connection; None when it closes before a whole head."""
    conn.settimeout(timeout)
    while b"\r\n\r\n" not in conn.buffer:
        if not conn._more():
            return None
    head, _, conn.buffer = conn.buffer.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), []).append(value.strip())
    length = headers.get("content-length")
    if head_only:
        return Response(status, headers, b"")
    if length is not None:
        want = int(length[0])
        while len(conn.buffer) < want and conn._more(min(1 << 20, want - len(conn.buffer))):
            pass
        body, conn.buffer = conn.buffer[:want], conn.buffer[want:]
        return Response(status, headers, body)
    while conn._more():
        pass
    body, conn.buffer = conn.buffer, b""
    return Response(status, headers, body)


def connect(share, source=None):
    return Connection(socket.create_connection(("127.0.0.1", share.web_port), timeout=TIMEOUT,
                                               source_address=(source, 0) if source else None))


def exchange(share, raw, source=None):
    """Sends raw bytes on a new connection and reads one response."""
    with connect(share, source) as sock:
        sock.sendall(raw)
        return read_response(sock)


def request(share, method, path, cookie=None, body=b"", headers=(), source=None):
    lines = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1:%d" % share.web_port, "Connection: close"]
    if cookie:
        lines.append("Cookie: " + cookie)
    if body or method == "POST":
        lines.append("Content-Length: %d" % len(body))
    lines += list(headers)
    raw = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8", "surrogateescape") + body
    return exchange(share, raw, source)


def form(fields):
    from urllib.parse import urlencode
    return urlencode(fields).encode()


def log_in(share, nickname="ann", password=PASSWORD, source=None):
    """The session cookie ("brindle=…") of a fresh login."""
    r = request(share, "POST", "/login", body=form({"password": password, "nickname": nickname}),
                headers=["Content-Type: application/x-www-form-urlencoded"], source=source)
    assert r.status == 303, r.status
    cookie = r.header("set-cookie")
    return cookie.split(";")[0], cookie


def form_token(share, cookie, folder="/f/"):
    page = request(share, "GET", folder, cookie=cookie).body.decode()
    return re.search(r'name="t" value="([0-9a-f]+)"', page).group(1)


def wait_until(condition, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()
