"""Friends on IPv6 behind the router's firewall (router_net.Network(ipv6=True)): the router lets
nothing in from the outside but what its pinholes allow. Behind Debian's miniupnpd, whose UPnP-IGD 2
offers the IPv6 firewall control, brindle-share opens a pinhole for the control port and every
passive port, and a friend in the WAN namespace lists and downloads over IPv6 (ftplib, curl, lftp);
without them the same friend cannot connect at all; the pinholes come back after the router
restarts and go at the end. Against the fake router (router_fake.py), every hostile answer of the
firewall control ends in a plain line in the log and the check, nothing unprintable, and no claim
that friends on IPv6 get in; SIGTERM while the firewall does not answer ends within 2 s."""
import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import router_net
import share_helper
from router_check import run_check, serve_page
import router_helper
from router_helper import ALL_DEFAULT_PORTS, DEFAULT_PORT, SETTLED, LanShare, curl_get, lftp_get

HOST6 = router_net.LAN6_HOSTS[0]
CONTENT = b"through the pinhole\r\n" * 1000
DIGEST = hashlib.sha256(CONTENT).hexdigest()
OPEN_LINE = "! Router lets friends on IPv6 in at %s ports 62151\u201362161 (pinholes, lease 3600 s)" % HOST6
UNPRINTABLE = [b"\x1b", b"\xc2\x9b", "\u202e".encode()]

FRIEND6 = r"""
import ftplib, hashlib, json, sys
host, port, password = sys.argv[1], int(sys.argv[2]), sys.argv[3]
result = {}
try:
    ftp = ftplib.FTP(timeout=10)
    ftp.connect(host, port)
    ftp.login("friend", password)
    result["listing"] = ftp.nlst()
    data = bytearray()
    ftp.retrbinary("RETR file.bin", data.extend)
    result["sha256"] = hashlib.sha256(data).hexdigest()
    ftp.quit()
except Exception as error:
    result["error"] = "%s: %s" % (type(error).__name__, error)
print(json.dumps(result))
"""


def ipv6_visit(net):
    """The friend in the WAN namespace with ftplib over IPv6 (EPSV): {listing, sha256} or {error}."""
    done = router_net.run("python3", "-c", FRIEND6, HOST6, str(DEFAULT_PORT), share_helper.PASSWORD,
                          namespace=net.wan, timeout=60, check=False)
    try:
        return json.loads(done.stdout)
    except ValueError:
        return {"error": done.stdout + done.stderr}


def shared_folder():
    folder = tempfile.mkdtemp(prefix="brindle-ipv6-")
    with open(os.path.join(folder, "file.bin"), "wb") as f:
        f.write(CONTENT)
    return folder


def check_details(test, net, folder, *options):
    page = serve_page(test, "plain", router_net.EXTERNAL, namespace=net.lan)
    code, answer, step, details, raw = run_check(test, folder, page, net.lan, *options)
    return code, step, details, raw


SKIP = router_net.unavailable()
FAKE_SKIP = router_net.unavailable(need_miniupnpd=False)


@unittest.skipIf(SKIP, "no simulated router: %s" % SKIP)
class MiniupnpdPinholeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = router_net.Network(hosts=1, ipv6=True)
        cls.folder = shared_folder()

    @classmethod
    def tearDownClass(cls):
        cls.net.remove()
        shutil.rmtree(cls.folder, True)

    def tearDown(self):
        self.net.stop_router(flush=True)

    def test_a_friend_on_ipv6_gets_in_through_the_pinholes(self):
        self.net.start_router()
        share = LanShare(self.net, self.folder)
        try:
            self.assertIsNotNone(share.wait_for_line(re.escape(OPEN_LINE)), share.text())
            self.assertEqual(self.net.pinholes(), ALL_DEFAULT_PORTS)
            visit = ipv6_visit(self.net)
            self.assertEqual(visit.get("sha256"), DIGEST, visit)
            got = curl_get(self.net.wan, "[%s]" % HOST6, DEFAULT_PORT, "file.bin", "-g")
            self.assertEqual(got.returncode, 0, got.stderr.decode())
            self.assertEqual(hashlib.sha256(got.stdout).hexdigest(), DIGEST)
            self.assertIn(b"EPSV", got.stderr)
            target = os.path.join(self.net.folder, "lftp.bin")
            done = lftp_get(self.net.wan, HOST6, DEFAULT_PORT, "file.bin", target)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), CONTENT)
        finally:
            self.assertEqual(share.stop(), 0)
        self.assertEqual(self.net.pinholes(), [], "the pinholes are closed at the end")

    def test_without_pinholes_the_firewall_keeps_friends_on_ipv6_out(self):
        self.net.start_router()
        share = LanShare(self.net, self.folder, "--no-port-mapping")
        try:
            got = curl_get(self.net.wan, "[%s]" % HOST6, DEFAULT_PORT, "file.bin", "-g", "--connect-timeout", "3")
            self.assertNotEqual(got.returncode, 0)
            self.assertEqual(self.net.pinholes(), [])
            # On the LAN itself the server answers over IPv6: it is the router that keeps friends out.
            local = curl_get(self.net.lans[0], "[%s]" % HOST6, DEFAULT_PORT, "file.bin", "-g")
            self.assertEqual(hashlib.sha256(local.stdout).hexdigest(), DIGEST, local.stderr.decode())
        finally:
            self.assertEqual(share.stop(), 0)
        self.assertNotIn("IPv6 in at", share.text())

    def test_the_pinholes_come_back_after_the_router_restarts(self):
        self.net.start_router()
        share = LanShare(self.net, self.folder, env={"BRINDLE_ROUTER_CHECK_SECONDS": "2"})
        try:
            self.assertIsNotNone(share.wait_for_line(re.escape(OPEN_LINE)), share.text())
            self.net.stop_router(flush=True)
            self.assertEqual(self.net.pinholes(), [])
            self.net.start_router()
            # The next check finds the router's pinholes gone and opens them anew (bounded wait).
            deadline = time.monotonic() + router_net.TIMEOUT
            while self.net.pinholes() != ALL_DEFAULT_PORTS and time.monotonic() < deadline:
                share.wait_for_line(r"! Router (forwards|lets)", timeout=1, start=len(share.lines))
            self.assertEqual(self.net.pinholes(), ALL_DEFAULT_PORTS, share.text())
            self.assertEqual(ipv6_visit(self.net).get("sha256"), DIGEST)
        finally:
            self.assertEqual(share.stop(), 0)

    def test_the_check_says_friends_on_ipv6_can_get_in(self):
        self.net.start_router()
        code, step, details, _ = check_details(self, self.net, self.folder)
        self.assertEqual(code, 0)
        self.assertIn("IPv6: yes \u2014 the router says it opened its IPv6 firewall for ports 62151\u201362161 of %s, "
                      "so friends on IPv6 can connect there." % HOST6, details)
        self.assertEqual(self.net.pinholes(), [], "the check closed its pinholes on the way out")
        code, step, details, _ = check_details(self, self.net, self.folder, "--no-port-mapping")
        self.assertTrue(any(l.startswith("IPv6: can't tell whether friends on IPv6 can get in: automatic port "
                                         "forwarding is switched off") for l in details), details)


@unittest.skipIf(FAKE_SKIP, "no simulated network: %s" % FAKE_SKIP)
class HostileFirewallTest(router_helper.FakeRouterTest):
    @classmethod
    def setUpClass(cls):
        cls.net = router_net.Network(hosts=1, ipv6=True)
        cls.folder = shared_folder()

    def requests(self, fake):
        return [line for line in super().requests(fake) if line.startswith("PINHOLE ")]

    def test_every_answer_of_the_firewall_is_checked(self):
        # (mode, the log's IPv6 line, the start of the check's IPv6 line, pinholes asked for)
        refused = r"! Router refused to open IPv6 ports 62151\u201362161 \(%s\): friends on IPv6 cannot get in unless "
        cases = [
            ("honest", re.escape(OPEN_LINE), "IPv6: yes \u2014 the router says it opened", True),
            ("firewall-off", r"! The router's IPv6 firewall is off: friends on IPv6 can connect to %s directly"
             % re.escape(HOST6), "IPv6: yes \u2014 the router says its IPv6 firewall is off", False),
            ("not-allowed", r"! The router allows no IPv6 pinholes: friends on IPv6 cannot get in unless you open "
             r"ports 62151\u201362161 for %s" % re.escape(HOST6), "IPv6: no \u2014 the router's IPv6 firewall allows no "
             "pinholes", False),
            ("refuse", refused % r"Action \?2J not \? authorized \(606\)", "IPv6: no \u2014 the router refused", True),
            ("bad-id", refused % r"the router named the pinhole \"1\?2J\", which is no pinhole number",
             "IPv6: no \u2014 the router refused", True),
            ("same-id", refused % "the router named pinhole 7 for more than one port", "IPv6: no \u2014 the router refused",
             True),
            ("unreadable", r"! The router opens no IPv6 pinholes \(its firewall status is not readable\)",
             "IPv6: can't tell whether friends on IPv6 can get in: its firewall status is not readable", False),
            ("huge", refused % r"the router's answer failed: its answer is larger than 16 KiB",
             "IPv6: no \u2014 the router refused", True),
        ]
        for mode, line, check, asked in cases:
            with self.subTest(pinholes=mode):
                self.hostile_case(mode, line, check, asked)

    def hostile_case(self, mode, line, check, asked):
        fake = self.fake("--upnp", "honest", "--pinholes", mode)
        share = LanShare(self.net, self.folder)
        try:
            self.assertIsNotNone(share.wait_for_line(SETTLED), share.text())
            self.assertIsNotNone(share.wait_for_line(r"IPv6"), share.text())
            self.assertRegex(share.text(), line)
            if mode != "honest":
                self.assertNotIn("IPv6 in at", share.text())
        finally:
            self.assertEqual(share.stop(), 0)
            requests = self.requests(fake)
        for raw in UNPRINTABLE:
            self.assertNotIn(raw.decode(), share.text())
        adds = [r.split() for r in requests if r.split()[1] == "AddPinhole"]
        # Asked over IPv6, from this computer's global address, for that address; and only when
        # the firewall lets pinholes in at all.
        self.assertEqual(len(adds), 11 if asked else 0, requests)
        for _, _, source, client, port in adds:
            self.assertEqual((source, client), (HOST6, HOST6))
        self.assertEqual(sorted(int(a[4]) for a in adds), ALL_DEFAULT_PORTS if asked else [])
        deletes = [r for r in requests if r.split()[1] == "DeletePinhole"]
        self.assertEqual(len(deletes), 11 if mode == "honest" else 0, requests)

        fake = self.fake("--upnp", "honest", "--pinholes", mode)
        try:
            code, step, details, raw = check_details(self, self.net, self.folder)
        finally:
            self.requests(fake)
        self.assertTrue(any(l.startswith(check) for l in details), details)
        for raw_bytes in UNPRINTABLE:
            self.assertNotIn(raw_bytes, raw)

    def test_sigterm_while_the_firewall_does_not_answer(self):
        self.assertStopsAtOnceWhileAsking(self.fake("--upnp", "honest", "--pinholes", "slow"), "PINHOLE AddPinhole")


if __name__ == "__main__":
    unittest.main()
