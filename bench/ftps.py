"""FTPS rows: explicit FTP over TLS (AUTH TLS, PBSZ 0, PROT P) against every server offering it
with one certificate of the bench's own test authority.

Clients, both verifying the certificate against that authority only and both resuming the control
connection's TLS session on every data connection (what FileZilla, lftp and curl do, and what
vsftpd and proftpd require by default):
  - curl --ssl-reqd --cacert for the big RETR and STOR, as the plain rows (the same transfer
    timing, from the end of the login to the end of the transfer);
  - Python's ftplib.FTP_TLS for the small RETRs, as the plain row, with the one change that
    its data connections resume the control connection's session (ftplib itself does not, and
    a full handshake per file would measure the handshake rather than the server)."""

import ftplib
import os
import ssl
import subprocess
import sys
import time

import figures
from servers import HOST

BENCH = os.path.dirname(os.path.abspath(__file__))

# What the last small-RETR figure of each server negotiated: {server: "TLSv1.3 TLS_AES_256_GCM_SHA384, ..."}
NEGOTIATED = {}


class Certificate:
    """The bench's test authority and one server certificate from it for 127.0.0.1 (ECDSA P-256)."""

    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        sys.path.insert(0, os.path.join(BENCH, "..", "tests", "web"))
        import web_helper  # the tests' authority maker: openssl req/x509
        self.ca, self.cert, self.key = web_helper.make_certificates(folder)
        for path in (self.cert, self.key):
            os.chmod(path, 0o644)  # read by the servers that drop root before they load it


def _curl_tls(server):
    return ["--ssl-reqd", "--cacert", server.tls.ca]


def retr(server, fx):
    name = fx.big_name
    mbs, cpu = figures._transfer(server, [*_curl_tls(server), server.url(name), "--output", "/dev/null"],
                                 fx.sizes[name], "size_download")
    return {"ftps_retr_mbs": mbs, "ftps_retr_cpu": cpu}


def stor(server, fx):
    values = figures.stor(server, fx, extra=_curl_tls(server))
    return {"ftps_stor_mbs": values["stor_mbs"], "ftps_stor_cpu": values["stor_cpu"]}


class ResumingFtpTls(ftplib.FTP_TLS):
    """FTP_TLS whose data connections resume the control connection's TLS session."""

    resumed = 0
    data_connections = 0
    last = None

    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:
            conn = self.context.wrap_socket(conn, server_hostname=self.host, session=self.sock.session)
            self.data_connections += 1
            self.resumed += conn.session_reused
            self.last = conn
        return conn, size


def _fetch(ftp, command):
    conn = ftp.transfercmd(command)
    chunks = []
    while True:
        block = conn.recv(1 << 16)
        if not block:
            break
        chunks.append(block)
    described = f"{conn.version()} {conn.cipher()[0]}"
    try:
        conn.unwrap()  # our close_notify after the server's, as ftplib's own transfers do
    except (OSError, ValueError):
        pass
    conn.close()
    ftp.voidresp()
    return b"".join(chunks), described


def small_retrs(server, fx, count):
    context = ssl.create_default_context(cafile=server.tls.ca)
    ftp = ResumingFtpTls(context=context)
    ftp.connect(HOST, server.port, timeout=30)
    try:
        ftp.auth()
        ftp.login(server.user, server.password)
        ftp.prot_p()
        ftp.voidcmd("TYPE I")
        size = fx.sizes[fx.small_name]
        described = ""
        start = time.perf_counter()
        for _ in range(count):
            data, described = _fetch(ftp, "RETR " + fx.small_name)
            if len(data) != size:
                raise figures.Failed(f"small RETR gave {len(data)} bytes")
        elapsed = time.perf_counter() - start
        NEGOTIATED[server.name] = (f"{described}, data sessions resumed {ftp.resumed} of {ftp.data_connections}")
        ftp.quit()
    finally:
        ftp.close()
    return {"ftps_small_ops": count / elapsed}


def check_offered(server):
    """Raises unless the server answers AUTH TLS and presents a certificate the authority signed."""
    context = ssl.create_default_context(cafile=server.tls.ca)
    ftp = ftplib.FTP_TLS(context=context)
    try:
        ftp.connect(HOST, server.port, timeout=10)
        ftp.auth()
        ftp.quit()
    finally:
        ftp.close()


def openssl_version():
    r = subprocess.run(["openssl", "version"], capture_output=True, text=True)
    return r.stdout.strip()
