"""FTP over TLS with real clients against brindle-share: lftp, curl, Python's ftplib, rclone and
wget, each checking the certificate against a test authority made here (never the system's
store); every policy; the bytes on the loopback wire; and certificate files that cannot be used.

A client that is not installed is skipped with a message that names it."""
import ftplib
import hashlib
import io
import os
import random
import re
import select
import shutil
import socket
import ssl
import subprocess
import tempfile
import time
import unittest

from share_helper import BINARY, Share, run, temp_dir

PASSWORD = "Sesame7-open"
USER = "friend"
FILE = b"FILE-MARKER-" + hashlib.sha256(b"tls").hexdigest().encode() * 64  # about 4 kB
UPLOAD = b"UPLOAD-MARKER-" + hashlib.sha256(b"up").hexdigest().encode() * 64
BIG = hashlib.sha256(b"big").digest() * (1 << 16)  # 2 MiB


def needs(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    return unittest.skipIf(missing, "%s not installed (tools/install-deps --tests installs it)" % ", ".join(missing))


def openssl(*args, cwd):
    r = subprocess.run(["openssl", *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    if r.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (args[0], r.stderr.decode()))


def make_authority(folder):
    """A test authority and a certificate it signs for 127.0.0.1; the file names."""
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
            "-subj", "/CN=Brindle test authority", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign", "-keyout", "ca.key", "-out", "ca.pem", cwd=folder)
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=127.0.0.1",
            "-keyout", "server.key", "-out", "server.csr", cwd=folder)
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", "2", "-extfile", "ext.cnf", "-out", "server.pem", cwd=folder)
    return {k: os.path.join(folder, v) for k, v in
            {"ca": "ca.pem", "cert": "server.pem", "key": "server.key"}.items()}


class TlsShare(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pki_dir = tempfile.TemporaryDirectory(prefix="brindle-tls-pki-")
        cls.pki = make_authority(cls.pki_dir.name)

    @classmethod
    def tearDownClass(cls):
        cls.pki_dir.cleanup()

    def start(self, *options, own=True, pasv=None):
        self.folder = temp_dir(self)
        for name, data in {"file.txt": FILE, "big.bin": BIG}.items():
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(data)
        args = ["--allow-upload", "--allow-delete", "--no-port-mapping", *options]
        if own:
            args += ["--tls-cert", self.pki["cert"], "--tls-key", self.pki["key"]]
        if pasv:
            args += ["--pasv-start", str(pasv[0]), "--pasv-size", str(pasv[1])]
        share = Share(self.folder, *args, password=PASSWORD)
        self.addCleanup(share.stop)
        self.share = share
        return share

    def log(self):
        self.share.wait_for_line(r"disconnected", timeout=5)
        time.sleep(0)  # the lines came; read what is there now
        self.share._read_some(0.2)
        return "\n".join(self.share.lines)

    def uploaded(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def call(self, args, **kwargs):
        r = run(args, timeout=120, stdin=subprocess.DEVNULL, **kwargs)
        self.assertEqual(r.returncode, 0, "%s failed:\n%s\n%s" % (args[0], r.stdout.decode(errors="replace"),
                                                                   r.stderr.decode(errors="replace")))
        return r

    def url(self, path, scheme="ftp"):
        return "%s://%s:%s@127.0.0.1:%d/%s" % (scheme, USER, PASSWORD, self.share.port, path)

    def lftp(self, script, settings=""):
        return run(["lftp", "-u", "%s,%s" % (USER, PASSWORD), "-p", str(self.share.port), "-e",
                    "set net:max-retries 1; set net:timeout 10; set cmd:fail-exit yes; " + settings + script +
                    "; quit", "127.0.0.1"], timeout=120, stdin=subprocess.DEVNULL)


class Automatic(TlsShare):
    @needs("lftp")
    def test_lftp_defaults_stay_plain_and_work_with_the_self_signed_certificate(self):
        self.start(own=False)
        target = temp_dir(self)
        r = self.lftp("lcd %s; get file.txt" % target)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        with open(os.path.join(target, "file.txt"), "rb") as f:
            self.assertEqual(f.read(), FILE)
        log = self.log()
        self.assertIn("534 AUTH TLS is not offered by this server.", log)
        self.assertRegex(log, r"(?m)User 'friend' is authenticated$")
        self.assertIn("Encryption: Not encrypted: the certificate is self-signed", log)

    @needs("lftp")
    def test_lftp_with_the_test_authority_encrypts_downloads_and_uploads(self):
        self.start()
        target = temp_dir(self)
        up = os.path.join(target, "up.bin")
        with open(up, "wb") as f:
            f.write(UPLOAD)
        r = self.lftp("lcd %s; get file.txt; get big.bin; put up.bin" % target,
                      settings="set ssl:ca-file %s; set ssl:check-hostname yes; " % self.pki["ca"])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        with open(os.path.join(target, "big.bin"), "rb") as f:
            self.assertEqual(f.read(), BIG)
        self.assertEqual(self.uploaded("up.bin"), UPLOAD)
        log = self.log()
        self.assertIn("User 'friend' is authenticated (TLS)", log)
        self.assertIn("200 Protection level set to P.", log)
        self.assertIn("Encryption: Encrypted when the friend's FTP program asks for it", log)

    @needs("curl")
    def test_curl_ssl_reqd_and_ssl_verify_against_the_authority(self):
        self.start()
        for flag in ("--ssl-reqd", "--ssl"):
            with self.subTest(flag):
                r = self.call(["curl", "-sS", "--max-time", "60", flag, "--cacert", self.pki["ca"],
                               self.url("file.txt")])
                self.assertEqual(r.stdout, FILE)
        src = os.path.join(temp_dir(self), "up.bin")
        with open(src, "wb") as f:
            f.write(UPLOAD)
        self.call(["curl", "-sS", "--max-time", "60", "--ssl-reqd", "--cacert", self.pki["ca"], "-T", src,
                   self.url("curl-up.bin")])
        self.assertEqual(self.uploaded("curl-up.bin"), UPLOAD)
        # Without the authority curl refuses the certificate rather than going on in clear.
        r = run(["curl", "-sS", "--max-time", "60", "--ssl-reqd", "--capath", temp_dir(self),
                 "--cacert", os.devnull, self.url("file.txt")])
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("User 'friend' is authenticated (TLS)", self.log())

    def test_python_ftplib_ftp_tls_with_a_verifying_context(self):
        self.start()
        context = ssl.create_default_context(cafile=self.pki["ca"])
        with ftplib.FTP_TLS(context=context, timeout=30) as ftp:
            ftp.connect("127.0.0.1", self.share.port)
            ftp.login(USER, PASSWORD)
            ftp.prot_p()
            got = io.BytesIO()
            ftp.retrbinary("RETR big.bin", got.write)
            self.assertEqual(got.getvalue(), BIG)
            ftp.storbinary("STOR py-up.bin", io.BytesIO(UPLOAD))
            self.assertTrue(ftp.sock.version().startswith("TLSv1."))
        self.assertEqual(self.uploaded("py-up.bin"), UPLOAD)

    @needs("rclone")
    def test_rclone_explicit_tls_at_tls_1_3(self):
        self.start()
        obscured = self.call(["rclone", "obscure", PASSWORD]).stdout.decode().strip()
        remote = ":ftp,host=127.0.0.1,port=%d,user=%s,pass=%s,explicit_tls=true:" % (self.share.port, USER, obscured)
        base = ["rclone", "--config", os.devnull, "--low-level-retries", "1", "--retries", "1",
                "--contimeout", "20s", "--timeout", "60s"]
        # rclone's FTP side checks against the system's roots, which SSL_CERT_FILE replaces here
        # by the test authority alone; it speaks TLS 1.3 whenever the server does.
        env = dict(os.environ, SSL_CERT_FILE=self.pki["ca"])
        target = temp_dir(self)
        self.call(base + ["copy", remote + "big.bin", target], env=env)
        with open(os.path.join(target, "big.bin"), "rb") as f:
            self.assertEqual(f.read(), BIG)
        src = os.path.join(temp_dir(self), "rc-up.bin")
        with open(src, "wb") as f:
            f.write(UPLOAD)
        self.call(base + ["copyto", src, remote + "rc-up.bin"], env=env)
        self.assertEqual(self.uploaded("rc-up.bin"), UPLOAD)
        self.assertIn("User 'friend' is authenticated (TLS)", self.log())

    @needs("wget")
    def test_wget_ftps(self):
        self.start()
        target = temp_dir(self)
        self.call(["wget", "-q", "-t", "1", "-T", "30", "--ca-certificate", self.pki["ca"], "-P", target,
                   self.url("file.txt", scheme="ftps")])
        with open(os.path.join(target, "file.txt"), "rb") as f:
            self.assertEqual(f.read(), FILE)
        self.assertIn("200 Protection level set to P.", self.log())


class Policies(TlsShare):
    @needs("curl")
    def test_required_refuses_a_login_without_tls_before_the_password(self):
        self.start("--encryption", "required", own=False)
        r = run(["curl", "-sS", "--max-time", "30", self.url("file.txt")])
        self.assertNotEqual(r.returncode, 0)
        log = self.log()
        self.assertIn("530 This server takes logins only over TLS", log)
        self.assertNotIn("PASS", log, "the client must not get to send its password")
        r = self.call(["curl", "-sS", "--max-time", "60", "--ssl-reqd", "-k", self.url("file.txt")])
        self.assertEqual(r.stdout, FILE)
        self.assertIn("Always encrypted", log)

    def test_always_offer_gives_the_self_signed_certificate_and_prints_its_fingerprint(self):
        share = self.start("--encryption", "always", own=False)
        fingerprint = share.wait_for_line(r"^Certificate SHA-256 fingerprint: ").split(": ")[1]
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        with ftplib.FTP_TLS(context=context, timeout=30) as ftp:
            ftp.connect("127.0.0.1", share.port)
            ftp.auth()
            der = ftp.sock.getpeercert(binary_form=True)
            self.assertEqual(fingerprint, ":".join("%02X" % b for b in hashlib.sha256(der).digest()))
            ftp.login(USER, PASSWORD)

    @needs("curl")
    def test_off_never_offers_tls(self):
        self.start("--encryption", "off")
        r = run(["curl", "-sS", "--max-time", "30", "--ssl-reqd", "-k", self.url("file.txt")])
        self.assertNotEqual(r.returncode, 0)
        r = self.call(["curl", "-sS", "--max-time", "30", self.url("file.txt")])
        self.assertEqual(r.stdout, FILE)
        self.assertIn("Not encrypted: encryption is off", self.log())

    def test_check_names_the_certificate_in_force(self):
        folder = temp_dir(self)
        cases = [
            (["--tls-cert", self.pki["cert"], "--tls-key", self.pki["key"]],
             r"^Certificate: your own, valid until \d{4}-\d\d-\d\d \d\d:\d\d UTC; friends' programs show no warning "
             r"if an authority they trust issued it for the address they use"),
            ([], r"^Certificate: self-signed \(no automatic public certificate yet\), valid until .*a warning the "
                 r"friend must accept, comparing the fingerprint"),
            (["--no-automatic-certificate"], r"^Certificate: self-signed \(the automatic certificate is switched off\)"),
        ]
        for options, line in cases:
            with self.subTest(options):
                env = dict(os.environ, BRINDLE_PASSWORD=PASSWORD, XDG_CONFIG_HOME=temp_dir(self))
                r = subprocess.run([BINARY, "--port", "0", "--listen", "127.0.0.1", "--no-port-mapping", *options,
                                    "--check", folder], env=env, capture_output=True, text=True, timeout=60)
                self.assertRegex(r.stdout, re.compile(line, re.M), r.stdout + r.stderr)


def free_port_range(size):
    """A run of `size` ports that nothing holds now, tried at random places (bounded)."""
    rng = random.Random(os.getpid())
    for _ in range(500):
        start = rng.randrange(20000, 60000)
        held = []
        try:
            for p in range(start, start + size):
                t = socket.socket()
                held.append(t)
                t.bind(("127.0.0.1", p))
            return start
        except OSError:
            pass
        finally:
            for t in held:
                t.close()
    raise RuntimeError("no free port range")


@unittest.skipIf(shutil.which("tcpdump") is None or os.geteuid() != 0, "tcpdump as root is needed for the capture")
class Capture(TlsShare):
    def test_no_password_and_no_file_byte_in_clear_under_prot_p(self):
        start = free_port_range(4)
        share = self.start(pasv=(start, 4))
        pcap = os.path.join(temp_dir(self), "lo.pcap")
        dump = subprocess.Popen(["tcpdump", "-Z", "root", "--immediate-mode", "-i", "lo", "-U", "-s", "0", "-w", pcap,
                                 "tcp port %d or tcp portrange %d-%d" % (share.port, start, start + 3)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 20
            said = b""  # what tcpdump says on standard error
            while b"listening on" not in said and time.monotonic() < deadline:
                ready, _, _ = select.select([dump.stderr], [], [], 1)
                if ready:
                    chunk = os.read(dump.stderr.fileno(), 4096)
                    if not chunk:
                        break
                    said += chunk
            self.assertIn(b"listening on", said)
            context = ssl.create_default_context(cafile=self.pki["ca"])
            with ftplib.FTP_TLS(context=context, timeout=30) as ftp:
                ftp.connect("127.0.0.1", share.port)
                ftp.login(USER, PASSWORD)
                ftp.prot_p()
                got = io.BytesIO()
                ftp.retrbinary("RETR file.txt", got.write)
                self.assertEqual(got.getvalue(), FILE)
                ftp.storbinary("STOR cap-up.bin", io.BytesIO(UPLOAD))
        finally:
            time.sleep(0.5)  # tcpdump writes what it has seen (-U) before it stops
            dump.terminate()
            dump.wait(timeout=20)
            said += dump.stderr.read()
        with open(pcap, "rb") as f:
            wire = f.read()
        self.assertGreater(len(wire), 2000, "the capture saw the connections: " + said.decode(errors="replace"))
        self.assertIn(b"AUTH TLS", wire, "the capture holds the part in clear")
        for secret in (PASSWORD.encode(), b"FILE-MARKER", b"UPLOAD-MARKER", FILE[100:140], UPLOAD[100:140]):
            self.assertNotIn(secret, wire)


class BadCertificates(TlsShare):
    def test_files_that_cannot_be_used_end_brindle_share_with_the_reason(self):
        folder = temp_dir(self)
        huge = os.path.join(folder, "huge.pem")
        with open(huge, "wb") as f:
            f.write(b"A" * (10 << 20))
        other = make_authority(temp_dir(self))
        cases = [
            (["--tls-cert", huge], "larger than 256 KiB"),
            (["--tls-cert", self.pki["cert"], "--tls-key", other["key"]], "does not belong to the certificate"),
            (["--tls-cert", os.path.join(folder, "missing.pem")], "No such file"),
            (["--tls-key", self.pki["key"]], "--tls-key needs --tls-cert"),
            (["--encryption", "sometimes"], "--encryption must be automatic, always, required or off"),
        ]
        for options, message in cases:
            with self.subTest(message):
                env = dict(os.environ, BRINDLE_PASSWORD=PASSWORD, XDG_CONFIG_HOME=temp_dir(self))
                r = subprocess.run([BINARY, "--port", "0", *options, folder], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=30)
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stderr.decode())


if __name__ == "__main__":
    unittest.main()
