"""brindle-share behind a simulated home router obtains a publicly trusted certificate for the
router's external address from a real ACME certificate authority (pebble, in a namespace on the
Internet side): the router forwards the validation port, the authority validates through it, and
the certificate kept in the settings folder verifies against the authority's root and nothing
else. The failures (ports refused, a failed validation, an authority that limits, sends a broken
or endless directory, or never finishes) each end in a plain-words log line, a working server
and a next try that is said."""
import hashlib
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

import acme_net
import router_net
import share_helper
from router_web import browser_visit

CONTROL_PORT = 2121
PASV_START, PASV_SIZE = 2122, 3
BOTH_RULES = ("allow 80 192.168.77.0/24 1024-65535", "allow 443 192.168.77.0/24 1024-65535",
              "allow 1024-65535 192.168.77.0/24 1024-65535")
HTTP_RULES = ("allow 80 192.168.77.0/24 1024-65535", "allow 1024-65535 192.168.77.0/24 1024-65535")
NO_VALIDATION_RULES = ("allow 1024-65535 192.168.77.0/24 1024-65535",)
DIRECTORY = "https://%s:%d/dir" % (acme_net.CA_HOST, acme_net.ACME_PORT)
WEB_PORT = CONTROL_PORT + 11


def free_port(namespace):
    """A TCP port no program in `namespace` listens on now (the system's choice)."""
    return int(router_net.run("python3", "-c", "import socket\ns = socket.socket(socket.AF_INET6)\n"
                              "s.bind(('::', 0))\nprint(s.getsockname()[1])", namespace=namespace).stdout)


class LanShare(share_helper.Share):
    """brindle-share in the LAN namespace with its own settings folder."""

    def __init__(self, net, config, *options):
        env = dict(os.environ, BRINDLE_PASSWORD=share_helper.PASSWORD, XDG_CONFIG_HOME=config)
        self._launch(["ip", "netns", "exec", net.lan, share_helper.BINARY, "--listen", "0.0.0.0",
                      "--port", str(CONTROL_PORT), "--pasv-start", str(PASV_START), "--pasv-size", str(PASV_SIZE),
                      "--acme-ca-file", net.authority_https_root(), *options, net.folder], env)

    def outcome(self, timeout=60):
        """The line that ends a round: obtained, kept, or none obtained."""
        return self.wait_for_line(r"! Automatic certificate: (obtained|kept|none obtained|none asked)", timeout)


SKIP = acme_net.unavailable()


@unittest.skipIf(SKIP, "no simulated network with a certificate authority: %s" % SKIP)
class AutomaticCertificateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = acme_net.AcmeNetwork()

    @classmethod
    def tearDownClass(cls):
        cls.net.remove()

    def setUp(self):
        self.config = tempfile.mkdtemp(prefix="brindle-acme-config-")
        self.addCleanup(shutil.rmtree, self.config, True)
        self.net.external_to(router_net.WAN_ROUTER)

    def share(self, *options, directory=DIRECTORY):
        share = LanShare(self.net, self.config, "--acme-directory", directory, *options)
        # Ends cleanly (a sanitizer's report or a crash would end it otherwise).
        self.addCleanup(lambda: self.assertEqual(share.stop(), 0, self.log(share)))
        return share

    def shared_file(self, name, size):
        """A file of `size` random bytes in the shared folder while this test runs; its bytes."""
        payload = os.urandom(size)
        with open(os.path.join(self.net.folder, name), "wb") as f:
            f.write(payload)
        self.addCleanup(os.remove, os.path.join(self.net.folder, name))
        return payload

    def external_ports(self):
        """The external ports the router forwards now."""
        return sorted(external for external, _, _ in self.net.forwarded_ports())

    def kept_files(self):
        folder = os.path.join(self.config, "Brindle")
        return os.path.join(folder, "Automatic.pem"), os.path.join(folder, "Automatic.key")

    def assertVerifies(self, address):
        """The kept chain verifies against pebble's issuing root alone, for the IP `address`."""
        chain, key = self.kept_files()
        self.assertEqual(os.stat(key).st_mode & 0o777, 0o600)
        verify = subprocess.run(["openssl", "verify", "-CAfile", self.net.issuing_root(), "-untrusted", chain,
                                 "-verify_ip", address, "-purpose", "sslserver", chain],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        # ... and not against the system's roots.
        alone = subprocess.run(["openssl", "verify", "-untrusted", chain, chain], capture_output=True, timeout=30)
        self.assertNotEqual(alone.returncode, 0)

    def log(self, share):
        return "\n".join(share.lines) + "\n--- router ---\n" + self.net.router_log() + \
            "\n--- authority ---\n" + self.net.authority_log()[-3000:]

    def test_tls_alpn_01_through_the_router(self):
        self.net.start_pebble()
        self.net.start_router(rules=BOTH_RULES)
        share = self.share()
        line = share.outcome()
        self.assertRegex(line or "", r"obtained a certificate for %s from " % re.escape(router_net.EXTERNAL),
                         self.log(share))
        self.assertIsNotNone(share.wait_for_line(r"answering tls-alpn-01 for 100\.128\.0\.1", timeout=1))
        self.assertFalse(any("http-01" in l for l in share.lines), self.log(share))
        self.assertVerifies(router_net.EXTERNAL)
        self.assertFalse({80, 443} & set(self.external_ports()))

    def test_tls_alpn_01_through_the_web_pages_forwarding_of_443(self):
        payload = self.shared_file("page.bin", 100_000)
        self.net.start_pebble()
        self.net.start_router(rules=BOTH_RULES)
        share = self.share("--web-port", str(WEB_PORT))
        self.assertIsNotNone(share.wait_for_line(r"! Web page through the router at https://%s/$"
                                                 % re.escape(router_net.EXTERNAL)), self.log(share))
        # A friend's browser keeps asking for the page on the same port while the authority validates.
        link = "https://%s/" % router_net.EXTERNAL
        statuses, done = [], threading.Event()

        def browse():
            for _ in range(300):
                if done.is_set():
                    break
                got = router_net.run("curl", "-sk", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}", link,
                                     namespace=self.net.wan, check=False)
                statuses.append(got.stdout)
        browser = threading.Thread(target=browse)
        browser.start()
        try:
            line = share.outcome()
        finally:
            done.set()
            browser.join(timeout=120)
        self.assertRegex(line or "", r"obtained a certificate for %s from " % re.escape(router_net.EXTERNAL),
                         self.log(share))
        self.assertIsNotNone(share.wait_for_line(r"answering tls-alpn-01 for 100\.128\.0\.1", timeout=1))
        self.assertFalse(any("http-01" in l for l in share.lines), self.log(share))
        self.assertTrue(statuses and set(statuses) == {"200"}, statuses)
        # The one forwarding of 443 served both, and is still the web page's.
        self.assertIn((443, router_net.LAN_HOST, WEB_PORT), self.net.forwarded_ports())
        self.assertNotIn(80, self.external_ports())
        self.assertVerifies(router_net.EXTERNAL)
        # The web page shows the new certificate: the friend's browser verifies it against the
        # authority's root alone, logs in and downloads.
        self.assertIsNotNone(share.wait_for_line(r"! Encryption: ", timeout=5), self.log(share))
        status, body, messages = browser_visit(self.net.wan, link, self.net.issuing_root(), "page.bin")
        self.assertEqual(status, 303, messages + self.log(share))
        self.assertEqual(body, payload)

    def test_friend_verifies_against_the_authoritys_root_and_downloads_encrypted(self):
        helptext = subprocess.run([share_helper.BINARY, "--help"], capture_output=True, text=True, timeout=30).stdout
        if "--encryption" not in helptext:
            self.skipTest("this brindle-share has no FTP over TLS yet")
        payload = self.shared_file("photo.bin", 200_000)
        self.net.start_pebble()
        self.net.start_router(rules=BOTH_RULES)
        share = self.share()
        self.assertRegex(share.outcome() or "", r"obtained a certificate", self.log(share))
        self.assertIsNotNone(share.wait_for_line(r"^Encryption: .*", timeout=5, start=1), self.log(share))
        root = self.net.issuing_root()
        # The invitation as brindle-share gives it once the certificate is in force: its link is what
        # the friend's programs open, and its note names that certificate's fingerprint with no advice
        # to accept a warning.
        note = share.wait_for_line(r"^Invitation note: ", timeout=10)
        self.assertIsNotNone(note, self.log(share))
        fingerprint = share.wait_for_line(r"! Certificate SHA-256 fingerprint: ", timeout=10)
        self.assertIsNotNone(fingerprint, self.log(share))
        self.assertIn(fingerprint.rsplit(" ", 1)[1], note)
        self.assertNotIn("ssl:verify-certificate", note)
        self.assertNotIn("asks whether to trust it", note)
        invitation = [l for l in share.lines[:share.lines.index(note)] if l.startswith("Invitation link: ")][-1]
        link = re.match(r"^Invitation link: (ftp://\S+) \(any name, the access password\)$", invitation)
        self.assertIsNotNone(link, invitation)
        link = link.group(1)
        self.assertEqual(link, "ftp://%s:%d" % (router_net.EXTERNAL, CONTROL_PORT))
        host, port = urllib.parse.urlsplit(link).hostname, urllib.parse.urlsplit(link).port
        url = link + "/photo.bin"
        capture = os.path.join(self.net.folder, "friend.pcap")
        tcpdump = subprocess.Popen(["ip", "netns", "exec", self.net.wan, "tcpdump", "-i", self.net.wan_if, "-U",
                                    "-w", capture, "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # SIGINT: tcpdump writes out what it captured ("ip netns exec" runs it in its own place).
        router_net.end_at_cleanup(self, tcpdump, signal.SIGINT)
        self.assertTrue(select.select([tcpdump.stderr], [], [], router_net.TIMEOUT)[0], "tcpdump did not start")
        tcpdump.stderr.readline()  # "listening on …": the capture runs
        friend = lambda *command: subprocess.run(["ip", "netns", "exec", self.net.wan, *command],
                                                  capture_output=True, timeout=120)
        curl = friend("curl", "-sS", "--max-time", "60", "--ssl-reqd", "--cacert", root,
                      "--user", "friend:" + share_helper.PASSWORD, url)
        self.assertEqual(curl.returncode, 0, curl.stderr.decode())
        self.assertEqual(curl.stdout, payload)
        lftp = friend("lftp", "-c", "set ssl:ca-file %s; set net:max-retries 1; set net:timeout 20; "
                      "open -u friend,'%s' %s; cat photo.bin" % (root, share_helper.PASSWORD, link))
        self.assertEqual(lftp.returncode, 0, lftp.stderr.decode())
        self.assertEqual(lftp.stdout, payload)
        script = ("import ftplib, ssl, sys\n"
                  "ftp = ftplib.FTP_TLS(context=ssl.create_default_context(cafile=sys.argv[1]), timeout=30)\n"
                  "ftp.connect(sys.argv[2], int(sys.argv[4]))\nftp.login('friend', sys.argv[3])\nftp.prot_p()\n"
                  "data = bytearray()\nftp.retrbinary('RETR photo.bin', data.extend)\nftp.quit()\n"
                  "sys.stdout.buffer.write(data)\n")
        python = friend("python3", "-c", script, root, host, share_helper.PASSWORD, str(port))
        self.assertEqual(python.returncode, 0, python.stderr.decode())
        self.assertEqual(python.stdout, payload)
        # Each of the three logged in encrypted, and nothing readable crossed the friend's network.
        share.wait_for_line(r"(?!x)x", timeout=1)  # read what the server logged meanwhile
        self.assertEqual(sum(1 for l in share.lines if re.search(r"authenticated.*\(TLS\)$", l)), 3, self.log(share))
        router_net.end(tcpdump, signal.SIGINT)
        with open(capture, "rb") as f:
            seen = f.read()
        self.assertGreater(len(seen), len(payload))
        self.assertNotIn(share_helper.PASSWORD.encode(), seen)
        self.assertNotIn(payload[:64], seen)
        self.assertNotIn(payload[100_000:100_064], seen)

    def test_window_obtains_it_and_the_friend_uses_the_mailed_invitation(self):
        """The window program (its test program's case for this network) behind the same router."""
        program = os.environ.get("BRINDLE_WINDOW_TESTS")
        if not program:
            self.skipTest("the window program is not built")
        payload = self.shared_file("photo.bin", 100_000)
        self.net.start_pebble()
        self.net.start_router(rules=BOTH_RULES)
        work = tempfile.mkdtemp(prefix="brindle-acme-window-")
        self.addCleanup(shutil.rmtree, work, True)
        invitation, done = os.path.join(work, "invitation.txt"), os.path.join(work, "friend-done")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", BRINDLE_TEST_ACME_DIRECTORY=DIRECTORY,
                   BRINDLE_TEST_ACME_CA_FILE=self.net.authority_https_root(), BRINDLE_TEST_INVITATION=invitation,
                   BRINDLE_TEST_FRIEND_DONE=done, BRINDLE_TEST_FOLDER=self.net.folder)
        log_path = os.path.join(work, "window.log")
        with open(log_path, "wb") as log:
            window = subprocess.Popen(["ip", "netns", "exec", self.net.lan, program,
                                       "--gtest_filter=AutomaticCertificateWindow.ThroughARealRouter*"],
                                      stdout=log, stderr=subprocess.STDOUT, env=env, start_new_session=True)
        router_net.end_at_cleanup(self, window, signal.SIGKILL)

        def window_log(whole=False):
            with open(log_path, errors="replace") as f:
                text = f.read()
            return text if whole else text[-6000:] + "\n--- authority ---\n" + self.net.authority_log()[-2000:]

        for _ in range(400):  # up to 200 s for the round and the mail
            if os.path.exists(invitation) or window.poll() is not None:
                break
            time.sleep(0.5)
        self.assertTrue(os.path.exists(invitation), window_log())
        with open(invitation) as f:
            body = f.read()
        # The link exactly as mailed, the fingerprint of the certificate in force, no advice to accept.
        link = re.search(r"ftp://\S+", body).group(0)
        self.assertRegex(link, r"^ftp://friend:pass%%20word@%s:\d+$" % re.escape(router_net.EXTERNAL))
        mailed = re.search(r"check that your FTP program shows the same: ([0-9A-F:]{95})", body)
        self.assertIsNotNone(mailed, body)
        self.assertNotIn("ssl:verify-certificate", body)
        root = self.net.issuing_root()
        friend = lambda *command: subprocess.run(["ip", "netns", "exec", self.net.wan, *command],
                                                  capture_output=True, timeout=120)
        curl = friend("curl", "-sS", "--max-time", "60", "--ssl-reqd", "--cacert", root, link + "/photo.bin")
        self.assertEqual(curl.returncode, 0, curl.stderr.decode())
        self.assertEqual(curl.stdout, payload)
        lftp = friend("lftp", "-c", "set ssl:ca-file %s; set net:max-retries 1; set net:timeout 20; open %s; "
                      "cat photo.bin" % (root, link))
        self.assertEqual(lftp.returncode, 0, lftp.stderr.decode())
        self.assertEqual(lftp.stdout, payload)
        script = ("import ftplib, hashlib, ssl, sys, urllib.parse\n"
                  "link = urllib.parse.urlsplit(sys.argv[2])\n"
                  "ftp = ftplib.FTP_TLS(context=ssl.create_default_context(cafile=sys.argv[1]), timeout=30)\n"
                  "ftp.connect(link.hostname, link.port)\n"
                  "ftp.login(urllib.parse.unquote(link.username), urllib.parse.unquote(link.password))\n"
                  "ftp.prot_p()\n"
                  "seen = hashlib.sha256(ftp.sock.getpeercert(binary_form=True)).hexdigest().upper()\n"
                  "data = bytearray()\nftp.retrbinary('RETR photo.bin', data.extend)\nftp.quit()\n"
                  "print(seen, hashlib.sha256(data).hexdigest())\n")
        python = friend("python3", "-c", script, root, link)
        self.assertEqual(python.returncode, 0, python.stderr.decode())
        seen, digest = python.stdout.decode().split()
        self.assertEqual(seen, mailed.group(1).replace(":", ""))
        self.assertEqual(digest, hashlib.sha256(payload).hexdigest())
        open(done, "w").close()
        self.assertEqual(window.wait(timeout=120), 0, window_log())
        self.assertEqual(len(re.findall(r"authenticated \(TLS\)", window_log(whole=True))), 3, window_log())

    def test_web_page_takes_the_new_certificate_at_once(self):
        self.net.start_pebble()
        self.net.start_router(rules=BOTH_RULES)
        share = self.share("--web-port", "8443")
        self.assertRegex(share.outcome() or "", r"obtained a certificate", self.log(share))
        # From this computer's own network, by the router's address, to the page that started with
        # the self-signed certificate: the handshake now verifies against pebble's root.
        page = subprocess.run(["ip", "netns", "exec", self.net.lan, "curl", "-sS", "-o", "/dev/null", "-w",
                               "%{http_code}", "--max-time", "20", "--cacert", self.net.issuing_root(),
                               "--connect-to", "%s:8443:127.0.0.1:8443" % router_net.EXTERNAL,
                               "https://%s:8443/" % router_net.EXTERNAL], capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(page.returncode, 0, page.stderr + self.log(share))

    def test_tls_alpn_01_port_refused_so_http_01(self):
        self.net.start_pebble()
        self.net.start_router(rules=HTTP_RULES)
        share = self.share()
        line = share.outcome()
        self.assertRegex(line or "", r"obtained a certificate for %s from " % re.escape(router_net.EXTERNAL),
                         self.log(share))
        self.assertIsNotNone(share.wait_for_line(r"tls-alpn-01 cannot be answered: the router refused to forward "
                                                 r"port 443", timeout=1))
        self.assertIsNotNone(share.wait_for_line(r"! Automatic certificate: 10\.78\.0\.2 asked for "
                                                 r"/\.well-known/acme-challenge/\S+ \(answered\)", timeout=1))
        self.assertVerifies(router_net.EXTERNAL)
        # The forwarding of port 80 lived only for the validation.
        self.assertNotIn(80, self.external_ports())

    def assertNoneObtained(self, share, reason_pattern):
        """The round failed with a plain reason, the server still serves, a next try is said."""
        line = share.outcome()
        self.assertRegex(line or "", r"none obtained: %s.*; friends are shown the self-signed certificate; "
                                     r"next try at \d{4}-\d\d-\d\d \d\d:\d\d UTC$" % reason_pattern,
                         self.log(share))
        self.assertFalse(os.path.exists(self.kept_files()[0]))
        listing = subprocess.run(["ip", "netns", "exec", self.net.wan, "curl", "-sS", "--max-time", "20",
                                  "ftp://friend:%s@%s:%d/" % (share_helper.PASSWORD.replace(" ", "%20"),
                                                              router_net.EXTERNAL, CONTROL_PORT)],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        return line

    def test_both_validation_ports_refused_by_the_router(self):
        self.net.start_pebble()
        self.net.start_router(rules=NO_VALIDATION_RULES)
        share = self.share()
        self.assertNoneObtained(share, r"no challenge for 100\.128\.0\.1 could be answered")
        self.assertIsNotNone(share.wait_for_line(r"http-01 cannot be answered: the router refused to forward "
                                                 r"port 80", timeout=1))
        self.assertEqual(self.external_ports(), [CONTROL_PORT] + list(range(PASV_START, PASV_START + PASV_SIZE)))
        share.stop()
        # Starting again does not try again before the pause has ended.
        again = self.share()
        self.assertRegex(again.outcome() or "", r"none asked for before \d{4}-\d\d-\d\d \d\d:\d\d UTC, the pause after "
                                                r"the last failure \(no challenge for 100\.128\.0\.1 could be answered\)",
                         self.log(again))
        self.assertFalse(any("ordering" in line for line in again.lines))

    def test_validation_that_fails(self):
        # The authority's connection to the external address goes to a host with nothing on port 80.
        self.net.external_to(router_net.WAN_HOST, authority_only=True)
        self.net.start_pebble()
        self.net.start_router(rules=HTTP_RULES)
        share = self.share()
        self.assertNoneObtained(share, r"the certificate authority could not validate 100\.128\.0\.1 \(invalid\)")
        self.assertNotIn(80, self.external_ports())

    def test_nonces_refused_now_and_then(self):
        self.net.start_pebble(nonce_reject=40)
        self.net.start_router(rules=HTTP_RULES)
        share = self.share()
        self.assertRegex(share.outcome() or "", r"obtained a certificate for ", self.log(share))
        self.assertIsNotNone(share.wait_for_line(r"refused a nonce; asking again", timeout=1))
        self.assertVerifies(router_net.EXTERNAL)

    def test_renewal_at_half_life(self):
        self.net.start_pebble(validity_seconds=20)
        self.net.start_router(rules=HTTP_RULES)
        share = self.share()
        first = share.outcome()
        self.assertRegex(first or "", r"obtained a certificate", self.log(share))
        start = len(share.lines)
        second = share.wait_for_line(r"! Automatic certificate: (obtained|none obtained)", timeout=40, start=start)
        self.assertRegex(second or "", r"obtained a certificate", self.log(share))
        self.assertNotEqual(first, second)

    def test_kept_across_starts_and_renewed_when_the_address_changes(self):
        self.net.start_pebble()
        self.net.start_router(rules=HTTP_RULES)
        first = self.share()
        self.assertRegex(first.outcome() or "", r"obtained a certificate for 100\.128\.0\.1 ", self.log(first))
        first.stop()
        # The same address at the next start: the certificate kept is used, nothing is ordered.
        again = self.share()
        self.assertRegex(again.outcome() or "", r"kept the certificate for 100\.128\.0\.1, valid until ",
                         self.log(again))
        self.assertFalse(any("ordering" in line for line in again.lines))
        again.stop()
        # The router reports another external address: a certificate for it is ordered.
        self.net.start_router(rules=HTTP_RULES, external=acme_net.SECOND_EXTERNAL)
        moved = self.share()
        self.assertRegex(moved.outcome() or "", r"obtained a certificate for 100\.128\.0\.2 ", self.log(moved))
        self.assertIsNotNone(moved.wait_for_line(r"the certificate names 100\.128\.0\.1, but friends now reach "
                                                 r"this computer at 100\.128\.0\.2", timeout=1))
        self.assertVerifies(acme_net.SECOND_EXTERNAL)

    def test_check_says_which_certificate_a_friend_sees(self):
        self.net.start_pebble()
        self.net.start_router(rules=BOTH_RULES)
        env = dict(os.environ, BRINDLE_PASSWORD=share_helper.PASSWORD, XDG_CONFIG_HOME=self.config)
        done = subprocess.run(
            ["ip", "netns", "exec", self.net.lan, share_helper.BINARY, "--check", "--port", str(CONTROL_PORT),
             "--pasv-start", str(PASV_START), "--pasv-size", str(PASV_SIZE), "--acme-directory", DIRECTORY,
             "--acme-ca-file", self.net.authority_https_root(),
             "--report-page", "https://%s:1/" % acme_net.CA_HOST, self.net.folder],
            capture_output=True, text=True, env=env, timeout=240)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"\nCertificate: automatic public certificate for 100\.128\.0\.1 from Pebble "
                                      r"Intermediate CA \w+, valid until .*; friends' programs trust it", done.stdout)

    def test_switched_off(self):
        self.net.start_router(rules=HTTP_RULES)
        share = self.share("--no-automatic-certificate")
        self.assertIsNone(share.wait_for_line(r"Automatic certificate", timeout=4))


@unittest.skipIf(SKIP, "no simulated network with a certificate authority: %s" % SKIP)
class Ipv6CertificateTest(unittest.TestCase):
    """The LAN host has a global IPv6 address behind miniupnpd's IPv6 firewall: the certificate is
    ordered for it too, and the authority validates it at port 80 of the address itself, let in by
    a pinhole for the few seconds of the validation (IPv6 has no port translation)."""
    share = AutomaticCertificateTest.share
    kept_files = AutomaticCertificateTest.kept_files
    assertVerifies = AutomaticCertificateTest.assertVerifies
    log = AutomaticCertificateTest.log

    @classmethod
    def setUpClass(cls):
        cls.net = acme_net.AcmeNetwork(ipv6=True)

    @classmethod
    def tearDownClass(cls):
        cls.net.remove()

    def setUp(self):
        self.config = tempfile.mkdtemp(prefix="brindle-acme-config-")
        self.addCleanup(shutil.rmtree, self.config, True)

    def test_ordered_for_the_ipv6_address_too_behind_a_router_without_ipv6_firewall(self):
        # miniupnpd forwards the IPv4 ports; the IPv6 gateway's firewall control (the fake router
        # beside it, at the same port) says its firewall is off, and the router lets IPv6 in.
        port = free_port(self.net.router)
        self.net.start_pebble()
        self.net.start_router(rules=BOTH_RULES, ipv6=False, http_port=port, external=acme_net.LOW_EXTERNAL)
        fake = self.net.start_fake("--pinholes", "firewall-off", "--http-port", str(port))
        router_net.end_at_cleanup(self, fake, signal.SIGKILL)
        router_net.run("nft", "insert", "rule", "inet", "filter", "forward", "meta", "nfproto", "ipv6", "accept",
                       namespace=self.net.router)
        self.addCleanup(router_net.run, "nft", "flush", "chain", "inet", "filter", "forward", namespace=self.net.router)
        share = self.share()
        host6 = router_net.LAN6_HOSTS[0]
        line = share.outcome(timeout=90)
        self.assertRegex(line or "", r"obtained a certificate for %s, %s from " % (
            re.escape(acme_net.LOW_EXTERNAL), re.escape(host6)), self.log(share))
        # The TLS port is not 443, so the IPv6 address is checked over http-01 on port 80 itself.
        self.assertIsNotNone(share.wait_for_line(r"tls-alpn-01 cannot be answered: the TLS port is \d+, not 443, "
                                                 r"and IPv6 has no port translation", timeout=1), self.log(share))
        self.assertIsNotNone(share.wait_for_line(r"! Automatic certificate: %s asked for /\.well-known/acme-challenge/"
                                                 r"\S+ \(answered\)" % re.escape(acme_net.CA_HOST6), timeout=1),
                             self.log(share))
        self.assertVerifies(acme_net.LOW_EXTERNAL)
        self.assertVerifies(host6)

    def assertOrderedForIpv4Alone(self, reason_pattern):
        """A round behind the router of BOTH_RULES orders for the IPv4 address alone, and the log
        says why the IPv6 address is left out."""
        self.net.start_pebble()
        self.net.start_router(rules=BOTH_RULES)
        share = self.share()
        self.assertRegex(share.outcome(timeout=90) or "", r"obtained a certificate for %s from " %
                         re.escape(router_net.EXTERNAL), self.log(share))
        self.assertIsNotNone(share.wait_for_line(
            r"! Automatic certificate: not ordered for the IPv6 address %s too: " % re.escape(router_net.LAN6_HOSTS[0])
            + reason_pattern, timeout=1), self.log(share))
        self.assertVerifies(router_net.EXTERNAL)

    def test_left_out_when_the_router_refuses_port_80(self):
        # miniupnpd opens no pinholes below port 1024: the validation could not get in.
        self.assertOrderedForIpv4Alone(r"the router does not let the certificate authority in to port 80 of it "
                                       r"\(the router refused to open IPv6 port 80 \(Action not authorized \(606\)\)\)")
        self.assertNotIn(80, self.net.pinholes())

    def test_left_out_when_port_80_is_not_ours(self):
        # Another program holds port 80 of the LAN host: the IPv6 address could not be validated.
        holder = subprocess.Popen(["ip", "netns", "exec", self.net.lan, "python3", "-c",
                                   "import socket, sys\ns = socket.socket(socket.AF_INET6)\n"
                                   "s.bind(('::', 80))\ns.listen(1)\nprint('ready', flush=True)\nsys.stdin.read()"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        router_net.end_at_cleanup(self, holder)
        self.assertEqual(holder.stdout.readline().strip(), "ready")
        self.assertOrderedForIpv4Alone(r"the certificate authority checks an IPv6 address at port 80 of this computer "
                                       r"itself \(IPv6 has no port translation\), and this program cannot listen on "
                                       r"that port")


@unittest.skipIf(SKIP, "no simulated network with a certificate authority: %s" % SKIP)
class FaultyAuthorityTest(unittest.TestCase):
    """Authorities that limit, send a broken, an endless or a never-ending directory: each round
    ends within its bounds with the reason in the log."""

    @classmethod
    def setUpClass(cls):
        cls.net = acme_net.AcmeNetwork()
        cls.net.start_pebble()  # only for its https certificate and the namespaces' routes
        cls.net.start_router(rules=HTTP_RULES)
        cls.authority = subprocess.Popen(
            ["ip", "netns", "exec", cls.net.ca, "python3", os.path.join(os.path.dirname(__file__),
                                                                        "acme_faulty_authority.py"),
             acme_net.CA_HOST, cls.net.authority_https_root(), os.path.join(cls.net.folder, "pebble-key.pem")],
            stdout=subprocess.PIPE, text=True)
        cls.port = int(cls.authority.stdout.readline())

    @classmethod
    def tearDownClass(cls):
        router_net.end(cls.authority)
        cls.authority.stdout.close()
        cls.net.remove()

    def round_with(self, mode, timeout=60):
        config = tempfile.mkdtemp(prefix="brindle-acme-config-")
        self.addCleanup(shutil.rmtree, config, True)
        share = LanShare(self.net, config, "--acme-directory",
                         "https://%s:%d/%s/dir" % (acme_net.CA_HOST, self.port, mode))
        try:
            line = share.outcome(timeout)
        finally:
            self.assertEqual(share.stop(), 0)
        self.assertIsNotNone(line, "\n".join(share.lines))
        return line

    def test_each_fault_ends_the_round_with_its_reason(self):
        cases = [
            ("rate", r"the certificate authority limits how often it issues \(HTTP 429, rateLimited: too many "
                     r"certificates already issued .*\); .*next try at "),
            ("malformed", r"none obtained: the directory: the reply is not a JSON object; "),
            ("huge", r"none obtained: the directory: the reply is larger than 256 KiB; "),
            ("slow", r"none obtained: the directory: no whole reply within 20 s; "),
        ]
        for mode, expected in cases:
            with self.subTest(mode=mode):
                self.assertRegex(self.round_with(mode), expected)

    def test_shortlived_profile_asked_for_when_the_directory_lists_it(self):
        line = self.round_with("profile")
        self.assertRegex(line, r"rateLimited: asked for ip:100\.128\.0\.1 with profile shortlived\)")
        # The authority of the other cases lists no profile: none is asked for there.
        self.assertNotIn("profile", self.round_with("rate"))

    def test_rate_limit_waits_as_long_as_the_authority_asks(self):
        line = self.round_with("rate")
        when = re.search(r"next try at (\S+ \S+) UTC$", line).group(1)
        import datetime
        wait = datetime.datetime.strptime(when, "%Y-%m-%d %H:%M") - datetime.datetime.utcnow()
        self.assertGreater(wait.total_seconds(), 7000)


if __name__ == "__main__":
    unittest.main()
