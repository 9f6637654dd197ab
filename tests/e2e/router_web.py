"""brindle-share's web page behind a simulated home router (miniupnpd in network namespaces): the
router forwards the web page's port as external port 443 where it can (UPnP-IGD and NAT-PMP), else
as the port's own number, else as the port the router gives; the link that brindle-share prints
names the port actually forwarded, and a friend outside opens exactly that link with curl (trusting
only the test's authority), logs in and downloads a file. When the router forwards the FTP ports
but not the web page's, the log and the check say that the ftp:// link works and the https:// link
does not."""
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import router_net
import share_helper
from router_check import run_check, serve_page
from router_helper import DEFAULT_PORT, LanShare, ftplib_visit

SKIP = router_net.unavailable()
WEB_PORT = DEFAULT_PORT + 11
ALLOW_443 = ("allow 443 192.168.77.0/24 1024-65535", "allow 1024-65535 192.168.77.0/24 1024-65535")
# The FTP ports only: neither 443 nor the web page's own number.
FTP_ONLY = ("allow %d-%d 192.168.77.0/24 1024-65535" % (DEFAULT_PORT, DEFAULT_PORT + 10),)
WEB_LINK = r"! Web page through the router at (\S+)$"


def make_certificate(folder):
    """A test authority and a certificate from it for the router's external address and this host's
    own: the paths of the authority's certificate, the certificate and its key."""
    ca_key, ca, key, csr, cert, ext = (os.path.join(folder, n) for n in
                                       ("ca.key", "ca.pem", "key.pem", "csr.pem", "cert.pem", "ext.cnf"))
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:%s,IP:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                % (router_net.EXTERNAL, router_net.LAN_HOST))
    for step in (
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Brindle router test authority"],
            ["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
             "-out", csr, "-subj", "/CN=%s" % router_net.EXTERNAL],
            ["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
             "-days", "2", "-extfile", ext]):
        subprocess.run(step, check=True, capture_output=True, timeout=router_net.TIMEOUT)
    return ca, cert, key


def browser_visit(namespace, link, ca, name, password=share_helper.PASSWORD):
    """A friend's browser visit with curl, trusting only `ca`: logs in at the link as printed, then
    downloads `name`. (login status, the file's bytes or None, curl's messages)."""
    with tempfile.TemporaryDirectory(prefix="brindle-friend-") as scratch:
        jar = os.path.join(scratch, "cookies")
        curl = ["ip", "netns", "exec", namespace, "curl", "-sS", "--max-time", "30", "--cacert", ca,
                "-b", jar, "-c", jar]
        login = subprocess.run(curl + ["-o", "/dev/null", "-w", "%{http_code}", "--data-urlencode",
                                       "password=" + password, "--data-urlencode", "nickname=friend",
                                       link + "login"], capture_output=True, text=True, timeout=60)
        if login.returncode != 0:
            return None, None, login.stderr
        download = subprocess.run(curl + [link + "f/" + name], capture_output=True, timeout=60)
        body = download.stdout if download.returncode == 0 else None
        return int(login.stdout or 0), body, download.stderr.decode("utf-8", "replace")


@unittest.skipIf(SKIP, "no simulated router: %s" % SKIP)
class RouterWebTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = router_net.Network(hosts=2)
        cls.ca, cls.cert, cls.key = make_certificate(cls.net.folder)
        cls.share_folder = os.path.join(cls.net.folder, "share")
        os.mkdir(cls.share_folder)
        cls.payload = os.urandom(200_000)
        with open(os.path.join(cls.share_folder, "photo.bin"), "wb") as f:
            f.write(cls.payload)

    @classmethod
    def tearDownClass(cls):
        cls.net.remove()

    def tearDown(self):
        self.net.stop_router(flush=True)

    def share(self, host=0, folder=None):
        share = LanShare(self.net, folder or self.share_folder, "--web-port", str(WEB_PORT), "--tls-cert", self.cert,
                         "--tls-key", self.key, host=host)
        self.addCleanup(lambda: share.proc.poll() is None and share.stop())
        return share

    def web_link(self, share):
        line = share.wait_for_line(WEB_LINK)
        self.assertIsNotNone(line, share.text() + self.net.router_log())
        return re.search(WEB_LINK, line).group(1)

    def friend_opens(self, share, link):
        status, body, messages = browser_visit(self.net.wan, link, self.ca, "photo.bin")
        self.assertEqual(status, 303, messages + share.text())
        self.assertIsNotNone(body, messages + share.text())
        self.assertEqual(hashlib.sha256(body).hexdigest(), hashlib.sha256(self.payload).hexdigest())

    def test_the_web_port_is_forwarded_as_443_and_the_printed_link_works(self):
        for upnp, protocol in ((True, "UPnP-IGD"), (False, "NAT-PMP")):
            with self.subTest(protocol=protocol):
                self.net.start_router(upnp=upnp, natpmp=not upnp, rules=ALLOW_443)
                share = self.share()
                self.assertEqual(share.reachable(), (router_net.EXTERNAL, DEFAULT_PORT), share.text())
                self.assertEqual(self.web_link(share), "https://%s/" % router_net.EXTERNAL)
                # The invitation brindle-share prints leads with the same link.
                self.assertIsNotNone(share.wait_for_line(r"^Invitation web link: https://%s/ \(the page asks for the "
                                                         r"access password\)$" % re.escape(router_net.EXTERNAL)),
                                     share.text())
                self.assertIn("! Router forwards port %d (%s): external port 443" % (WEB_PORT, protocol), share.text())
                self.assertIn((443, router_net.LAN_HOST, WEB_PORT), self.net.forwarded_ports())
                self.friend_opens(share, "https://%s/" % router_net.EXTERNAL)
                # Plain HTTP through the same forwarding is sent to https:// on the port it came to.
                plain = router_net.run("curl", "-sS", "--max-time", "30", "-o", "/dev/null", "-w",
                                       "%{http_code} %{redirect_url}", "http://%s:443/f/" % router_net.EXTERNAL,
                                       namespace=self.net.wan, check=False)
                self.assertEqual(plain.stdout, "301 https://%s:443/f/" % router_net.EXTERNAL, plain.stderr)
                # ... also for a client that names no host: the router's address and port, not this computer's.
                bare = router_net.run("curl", "-sS", "--max-time", "30", "--http1.0", "-H", "Host:", "-o", "/dev/null",
                                      "-w", "%{http_code} %{redirect_url}", "http://%s:443/f/" % router_net.EXTERNAL,
                                      namespace=self.net.wan, check=False)
                self.assertEqual(bare.stdout, "301 https://%s:443/f/" % router_net.EXTERNAL, bare.stderr)
                self.assertEqual(share.stop(), 0)
                self.assertIn("! Router no longer forwards port %d (%s)" % (WEB_PORT, protocol), share.text())
                self.net.stop_router(flush=True)

    def test_with_443_taken_by_another_computer_the_link_names_the_port_forwarded(self):
        for upnp, protocol in ((True, "UPnP-IGD"), (False, "NAT-PMP")):
            with self.subTest(protocol=protocol):
                self.net.start_router(upnp=upnp, natpmp=not upnp, rules=ALLOW_443)
                # Another sharer on the LAN holds 443 first.
                other_folder = tempfile.mkdtemp(prefix="brindle-other-")
                self.addCleanup(shutil.rmtree, other_folder, True)
                other = self.share(host=1, folder=other_folder)
                self.assertEqual(self.web_link(other), "https://%s/" % router_net.EXTERNAL, other.text())
                share = self.share()
                link = self.web_link(share)
                forwarded = self.net.forwarded_ports()
                self.assertIn((443, router_net.LAN_HOSTS[1], WEB_PORT), forwarded)
                # The port's own number where it is free (UPnP-IGD here); NAT-PMP's router moves
                # the FTP ports up onto it, and then gives the web page's port one of its choosing.
                ours = [external for external, address, internal in forwarded
                        if (address, internal) == (router_net.LAN_HOST, WEB_PORT)]
                self.assertEqual(len(ours), 1, forwarded)
                self.assertNotEqual(ours[0], 443)
                if upnp:
                    self.assertEqual(ours[0], WEB_PORT)
                self.assertEqual(link, "https://%s:%d/" % (router_net.EXTERNAL, ours[0]),
                                 share.text() + self.net.router_log())
                self.assertIsNotNone(share.wait_for_line(r"^Invitation web link: %s " % re.escape(link)), share.text())
                externals = [external for external, _, _ in forwarded]
                self.assertEqual(len(set(externals)), len(externals), forwarded)
                self.friend_opens(share, link)
                self.assertEqual(share.stop(), 0)
                self.assertEqual(other.stop(), 0)
                self.assertIn((443, router_net.LAN_HOSTS[1], WEB_PORT), forwarded, "the other's 443 was kept")
                self.net.stop_router(flush=True)

    def test_443_refused_gives_the_ports_own_number(self):
        self.net.start_router(upnp=True, natpmp=False)  # the default rules: ports from 1024 only
        share = self.share()
        link = self.web_link(share)
        self.assertEqual(link, "https://%s:%d/" % (router_net.EXTERNAL, WEB_PORT), share.text())
        self.assertIsNotNone(share.reachable(), share.text())
        self.friend_opens(share, link)

    def test_the_web_port_not_forwarded_is_said_in_the_log_and_the_check(self):
        self.net.start_router(upnp=True, natpmp=False, rules=FTP_ONLY)
        share = self.share()
        line = share.wait_for_line(r"! Not reachable through the router for browsers: ")
        self.assertIsNotNone(line, share.text())
        self.assertIn("so the ftp:// link works in a friend's FTP program but the https:// link does not open "
                      "in a browser. Forward port %d (as port 443 if you can) to %s" % (WEB_PORT, router_net.LAN_HOST),
                      line)
        self.assertIsNone(share.wait_for_line(r"! Reachable through the router|" + WEB_LINK, timeout=0))
        # The ftp:// link works all the same.
        visit = ftplib_visit(self.net.wan, router_net.EXTERNAL, DEFAULT_PORT, "photo.bin")
        self.assertEqual(visit.get("sha256"), hashlib.sha256(self.payload).hexdigest(), visit)
        self.assertEqual(share.stop(), 0)

        page = serve_page(self, "plain", router_net.EXTERNAL, namespace=self.net.lan)
        code, answer, step, details, _ = run_check(self, self.share_folder, page, self.net.lan, "--web-port",
                                                   str(WEB_PORT), "--tls-cert", self.cert, "--tls-key", self.key)
        self.assertEqual(code, 1)
        self.assertEqual(answer, "No \u2014 your friend's FTP program can connect, but the https:// link does not "
                                 "open in a browser: the router refused to forward the web page's port.")
        self.assertEqual(step, "Forward port %d to %s in your router's settings (as port 443 if it allows), or tell "
                               "your friend to use the ftp:// link in an FTP program." % (WEB_PORT, router_net.LAN_HOST))
        self.assertIn("The web page's port %d is not forwarded by the router, so the https:// link opens only on "
                      "this network." % WEB_PORT, details)

    def test_the_check_tries_the_forwarded_web_port(self):
        self.net.start_router(upnp=True, natpmp=False, rules=ALLOW_443)
        page = serve_page(self, "plain", router_net.EXTERNAL, namespace=self.net.lan)
        code, answer, step, details, _ = run_check(self, self.share_folder, page, self.net.lan, "--web-port",
                                                   str(WEB_PORT), "--tls-cert", self.cert, "--tls-key", self.key)
        self.assertEqual((code, answer), (0, "Yes \u2014 your friend can connect"))
        self.assertEqual(step, "Send the invitation: its browser link is https://%s/, and its ftp:// link carries the "
                               "address %s and port %d." % (router_net.EXTERNAL, router_net.EXTERNAL, DEFAULT_PORT))
        self.assertTrue(any(l.startswith("Router: answered UPnP-IGD and forwards port 62151, ") and
                            l.endswith(", %d (as 443) to this computer." % WEB_PORT) for l in details), details)
        web = [l for l in details if l.startswith("The web page's port")]
        self.assertEqual(len(web), 1, details)
        # From inside the LAN the router may or may not loop back to its own address: either is said.
        self.assertRegex(web[0], r"^The web page's port 443 (accepted a connection at %s: the https:// link is "
                                 r"https://%s/\.|did not accept a connection at %s )"
                         % ((re.escape(router_net.EXTERNAL),) * 3))


if __name__ == "__main__":
    unittest.main()
