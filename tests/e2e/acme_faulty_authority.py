"""A certificate authority that misbehaves, for the failure cases of the automatic certificate:
an https server (its certificate and key given as arguments) whose first path segment says how
it fails. It prints its port once it listens.

    /rate/dir       a directory, a nonce, an account, then every order refused as rateLimited
    /profile/dir    the same with the profiles "classic" and "shortlived" listed; the refusal
                    names the identifiers and the profile the order asked for
    /malformed/dir  a directory that is not JSON
    /huge/dir       a directory of 8 MiB
    /slow/dir       a directory that sends one byte a second and never ends
"""
import base64
import http.server
import json
import socketserver
import ssl
import sys
import time

HUGE_BYTES = 8 * 1024 * 1024


class Authority(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def base(self):
        return "https://%s:%d/%s" % (self.server.server_address[0], self.server.server_address[1],
                                     self.path.split("/")[1])

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_HEAD(self):
        self.answer(200, b"", [("Replay-Nonce", "bm9uY2U"), ("Cache-Control", "no-store")])

    def do_GET(self):
        mode = self.path.split("/")[1]
        if mode == "malformed":
            return self.answer(200, b"<html>this is not a directory", [("Content-Type", "text/html")])
        if mode == "huge":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.end_headers()  # no length: the client must stop reading by itself
            chunk = b" " * 65536
            try:
                for _ in range(HUGE_BYTES // len(chunk)):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
            return
        if mode == "slow":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(300):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
            self.close_connection = True
            return
        base = self.base()
        directory = {"newNonce": base + "/nonce", "newAccount": base + "/account", "newOrder": base + "/order"}
        if mode == "profile":
            directory["meta"] = {"profiles": {"classic": "90 days", "shortlived": "160 hours"}}
        self.answer(200, json.dumps(directory).encode(), [("Content-Type", "application/json")])

    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))) or b"{}")
        nonce = [("Replay-Nonce", "bm9uY2U"), ("Content-Type", "application/problem+json")]
        if self.path.endswith("/account"):
            return self.answer(201, b'{"status":"valid"}', nonce + [("Location", self.base() + "/account/1")])
        problem = {"type": "urn:ietf:params:acme:error:rateLimited",
                   "detail": "too many certificates already issued for this exact set of identifiers"}
        if self.path.startswith("/profile/"):
            payload = request.get("payload", "")
            order = json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))
            problem["detail"] = "asked for %s with profile %s" % (
                ",".join(i["type"] + ":" + i["value"] for i in order["identifiers"]), order.get("profile"))
        self.answer(429, json.dumps(problem).encode(), nonce + [("Retry-After", "7200")])

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    address, certificate, key = sys.argv[1:4]
    server = Server((address, 0), Authority)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
