"""brindle-share with its web page, and a bounded raw HTTP client that sends exactly the bytes a
test gives (no library fixes a broken request on the way)."""
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import share_helper  # noqa: E402

PASSWORD = share_helper.PASSWORD
TIMEOUT = 30


def make_certificates(folder):
    """A test authority and a server certificate from it for 127.0.0.1 and localhost: the paths of
    the authority's certificate, the server's certificate and its key."""
    ca_key, ca, key, csr, cert = (os.path.join(folder, n) for n in ("ca.key", "ca.pem", "key.pem", "csr.pem",
                                                                    "cert.pem"))
    ext = os.path.join(folder, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    steps = [
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Brindle test authority"],
        ["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
         "-out", csr, "-subj", "/CN=127.0.0.1"],
        ["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
         "-days", "2", "-extfile", ext],
    ]
    for step in steps:
        subprocess.run(step, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    return ca, cert, key


class WebShare(share_helper.Share):
    """brindle-share with its web page on HTTPS, with a certificate of a test authority; its
    settings folder is a temporary one."""

    def __init__(self, folder, *options, password=PASSWORD, own_certificate=True, config=None):
        self._scratch = tempfile.TemporaryDirectory(prefix="brindle-web-")
        self.ca, cert, key = make_certificates(self._scratch.name)
        certificate = ["--tls-cert", cert, "--tls-key", key] if own_certificate else []
        self.config = config or os.path.join(self._scratch.name, "config")
        super().__init__(folder, "--web-port", "0", "--no-port-mapping", *certificate, *options,
                         password=password, config=self.config)
        line = self.wait_for_line(r"^Web page for browsers on .* port (\d+)$")
        if line is None:
            self.stop()
            raise RuntimeError("no web page: " + "\n".join(self.lines))
        self.web_port = int(re.search(r"port (\d+)$", line).group(1))

    def stop(self, *args):
        """Stops it; the exit code (a sanitizer's finding at exit makes it other than 0)."""
        code = super().stop(*args)
        if code != 0 and not getattr(self, "_reported", False):
            self._reported = True
            sys.stderr.write("brindle-share ended with %s; its output:\n%s\n" % (code, "\n".join(self.lines)))
        return code

    def base(self):
        return "https://127.0.0.1:%d" % self.web_port

    def curl(self, *args):
        return share_helper.run(["curl", "-sS", "--max-time", str(TIMEOUT), "--cacert", self.ca, *args])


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


def connect(share, source=None, plain=False):
    """A connection to the web port: HTTPS checked against the test authority, or plain TCP."""
    sock = socket.create_connection(("127.0.0.1", share.web_port), timeout=TIMEOUT,
                                    source_address=(source, 0) if source else None)
    if not plain:
        context = ssl.create_default_context(cafile=share.ca)
        sock = context.wrap_socket(sock, server_hostname="127.0.0.1")
    return Connection(sock)


def exchange(share, raw, source=None, plain=False):
    """Sends raw bytes on a new connection and reads one response."""
    with connect(share, source, plain) as sock:
        try:
            sock.sendall(raw)
        except (ssl.SSLEOFError, BrokenPipeError, ConnectionResetError):
            pass  # a request refused before it was all sent: its answer is read below all the same
        return read_response(sock)


def request(share, method, path, cookie=None, body=b"", headers=(), source=None, plain=False):
    lines = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1:%d" % share.web_port, "Connection: close"]
    if cookie:
        lines.append("Cookie: " + cookie)
    if body or method == "POST":
        lines.append("Content-Length: %d" % len(body))
    lines += list(headers)
    raw = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8", "surrogateescape") + body
    return exchange(share, raw, source, plain)


def form(fields):
    from urllib.parse import urlencode
    return urlencode(fields).encode()


def log_in(share, nickname="ann", password=PASSWORD, source=None):
    """The session cookie ("__Host-brindle=…") of a fresh login, and its whole header."""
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
