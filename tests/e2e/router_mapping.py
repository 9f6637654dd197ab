"""brindle-share behind a simulated home router (miniupnpd in network namespaces): the ports are
forwarded through UPnP-IGD or NAT-PMP, a friend on the router's outside logs in, lists and
downloads through the forwarded passive range, and the forwardings go when brindle-share ends."""
import hashlib
import os
import re
import subprocess
import unittest

import router_net
import share_helper

CONTROL_PORT = 2121
PASV_START, PASV_SIZE = 2122, 3
ALL_PORTS = [CONTROL_PORT] + list(range(PASV_START, PASV_START + PASV_SIZE))


class LanShare(share_helper.Share):
    """brindle-share in the LAN namespace, listening on every address."""

    def __init__(self, net, *options):
        env = dict(os.environ, BRINDLE_PASSWORD=share_helper.PASSWORD)
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", net.lan, share_helper.BINARY, "--listen", "0.0.0.0",
             "--port", str(CONTROL_PORT), "--pasv-start", str(PASV_START), "--pasv-size", str(PASV_SIZE),
             "--no-automatic-certificate", *options, net.folder],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, start_new_session=True)
        self.lines = []
        self._partial = b""
        if self.wait_for_line(r"^Sharing ") is None:
            self.proc.kill()
            raise RuntimeError("brindle-share did not start: " + self.proc.stderr.read().decode())


SKIP = router_net.unavailable()


@unittest.skipIf(SKIP, "no simulated router: %s" % SKIP)
class RouterMappingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = router_net.Network()
        cls.payload = os.urandom(300_000)
        with open(os.path.join(cls.net.folder, "photo.bin"), "wb") as f:
            f.write(cls.payload)

    @classmethod
    def tearDownClass(cls):
        cls.net.remove()

    def friend_curl(self, path, *options):
        """curl in the WAN namespace at the router's outside address."""
        url = "ftp://friend:%s@%s:%d/%s" % (share_helper.PASSWORD.replace(" ", "%20"), router_net.WAN_ROUTER,
                                          CONTROL_PORT, path)
        return subprocess.run(["ip", "netns", "exec", self.net.wan, "curl", "-sS", "--max-time", "30", "-v", *options, url],
                              capture_output=True, timeout=60)

    def share_through_router(self, protocol):
        share = LanShare(self.net)
        try:
            reachable = share.wait_for_line(r"! Reachable through the router at ")
            self.assertIsNotNone(reachable, "\n".join(share.lines) + self.net.router_log())
            self.assertIn("%s port %d" % (router_net.EXTERNAL, CONTROL_PORT), reachable)
            for port in ALL_PORTS:
                self.assertTrue(any(re.search(r"! Router forwards port %d \(%s\): external port %d, lease \d+ s"
                                              % (port, re.escape(protocol), port), l) for l in share.lines),
                                "\n".join(share.lines))
            self.assertEqual(self.net.forwarded_ports(), ALL_PORTS)

            # PASV (EPSV names no address): the reply announces the router's external address.
            listing = self.friend_curl("", "--disable-epsv")
            self.assertEqual(listing.returncode, 0, listing.stderr.decode())
            self.assertIn("photo.bin", listing.stdout.decode())
            self.assertIn("227 Entering Passive Mode (%s," % router_net.EXTERNAL.replace(".", ","),
                          listing.stderr.decode())
            # curl's default, EPSV, through the same mapped passive range.
            download = self.friend_curl("photo.bin")
            self.assertEqual(download.returncode, 0, download.stderr.decode())
            self.assertIn("229 Entering Extended Passive Mode (|||", download.stderr.decode())
            self.assertEqual(hashlib.sha256(download.stdout).digest(), hashlib.sha256(self.payload).digest())
        finally:
            code = share.stop()
        self.assertEqual(code, 0)
        for port in ALL_PORTS:
            self.assertIn("! Router no longer forwards port %d (%s)" % (port, protocol), "\n".join(share.lines))
        self.assertEqual(self.net.forwarded_ports(), [])

    def test_upnp_igd(self):
        self.net.start_router(upnp=True, natpmp=False)
        self.share_through_router("UPnP-IGD")

    def test_nat_pmp_with_upnp_switched_off(self):
        self.net.start_router(upnp=False, natpmp=True)
        self.share_through_router("NAT-PMP")

    def test_forwarding_switched_off(self):
        self.net.start_router(upnp=True, natpmp=True)
        share = LanShare(self.net, "--no-port-mapping")
        try:
            self.assertIsNone(share.wait_for_line(r"! .*[Rr]outer", timeout=3))
            self.assertEqual(self.net.forwarded_ports(), [])
        finally:
            self.assertEqual(share.stop(), 0)


REPORT_PAGE = r"""
import http.server, sys
answer = sys.argv[1].encode()
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Page)
print(server.server_address[1], flush=True)
server.serve_forever()
"""


@unittest.skipIf(SKIP, "no simulated router: %s" % SKIP)
class ReachabilityCheckTest(unittest.TestCase):
    """brindle-share --check in the LAN namespace; the address-report page is served on the LAN
    namespace's loopback and answers the address each case needs."""

    def setUp(self):
        self.net = router_net.Network()
        self.addCleanup(self.net.remove)

    def check(self, public_address):
        page = subprocess.Popen(["ip", "netns", "exec", self.net.lan, "python3", "-c", REPORT_PAGE, public_address],
                                stdout=subprocess.PIPE, text=True)
        self.addCleanup(page.stdout.close)
        self.addCleanup(page.wait)
        self.addCleanup(page.terminate)
        port = int(page.stdout.readline())
        env = dict(os.environ, BRINDLE_PASSWORD=share_helper.PASSWORD)
        done = subprocess.run(
            ["ip", "netns", "exec", self.net.lan, share_helper.BINARY, "--check", "--port", str(CONTROL_PORT),
             "--pasv-start", str(PASV_START), "--pasv-size", str(PASV_SIZE),
             "--report-page", "http://127.0.0.1:%d/" % port, "--no-automatic-certificate", self.net.folder],
            capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def assertReport(self, report, *wanted):
        for line in wanted:
            self.assertIn(line, report)

    def test_mapping_made(self):
        self.net.start_router()
        report = self.check(router_net.EXTERNAL)
        self.assertReport(
            report, "This computer's address: 192.168.77.2, a private address, usable only inside its own network.",
            "Router: answered UPnP-IGD and forwards port 2121, 2122, 2123, 2124 to this computer.",
            "The router's external address: %s, a public address." % router_net.EXTERNAL,
            "The router's external address is the public address: the router is directly on the Internet.",
            "The control port 2121 did not accept a connection at %s" % router_net.EXTERNAL)
        # The check removed its forwardings on the way out.
        self.assertIn("Router no longer forwards port 2121 (UPnP-IGD)", report)
        self.assertEqual(self.net.forwarded_ports(), [])

    def test_no_router(self):
        report = self.check("100.128.0.9")
        self.assertReport(report, "Router: no router answered UPnP-IGD or NAT-PMP (",
                          "ports forwarded on the router by hand cannot be seen from here.",
                          "The public address that http://127.0.0.1:")
        self.assertNotIn("The router's external address", report)

    def test_router_refuses(self):
        self.net.start_router(rules=())
        report = self.check(router_net.EXTERNAL)
        for port in ALL_PORTS:
            self.assertRegex(report, r"Router: answered UPnP-IGD but refused to forward port %d \(.+\)\." % port)
        self.assertNotIn("Reachable through the router", report)

    def test_external_address_differs_from_the_public_one(self):
        self.net.start_router()
        report = self.check("100.128.0.77")
        self.assertReport(report, "The public address that http://127.0.0.1:",
                          "sees: 100.128.0.77, a public address.",
                          "The router's external address differs from the public address",
                          "Port forwarding cannot work there; the friend needs IPv6 or a relay.")


if __name__ == "__main__":
    unittest.main()
