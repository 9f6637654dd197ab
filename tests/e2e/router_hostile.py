"""A device on the LAN that answers as a router, with every answer a hostile or broken one might
give (router_fake.py): nothing it says reaches a reply to a friend, "Reachable" never appears, the
check says No or Can't tell, and SIGTERM ends brindle-share within 2 s while the device drips its
description. The router namespace forwards the control port by a fixed rule (as a router
configured by hand would), so the friend logs in and sees what PASV announces."""
import os
import resource
import subprocess
import tempfile
import unittest

import router_net
import share_helper
import router_helper
from router_helper import DEFAULT_PORT, SETTLED, LanShare, ftplib_visit, pasv_address

SKIP = router_net.unavailable(need_miniupnpd=False)
# Bytes no line of brindle-share's output may carry: the escapes the fake router sends, in their
# 7-bit and 8-bit forms, and the direction control.
UNPRINTABLE = [b"\x1b", b"\xc2\x9b", "\u202e".encode()]


@unittest.skipIf(SKIP, "no simulated network: %s" % SKIP)
class HostileRouterTest(router_helper.FakeRouterTest):
    @classmethod
    def setUpClass(cls):
        # One network for all cases: making and removing namespaces is the slow part.
        cls.net = router_net.Network(hosts=1)
        # The control port forwarded by hand; nothing else.
        router_net.run("nft", "add", "rule", "inet", "nat", "prerouting_miniupnpd", "iifname", cls.net.wan_router_if,
                       "tcp", "dport", str(DEFAULT_PORT), "dnat", "ip", "to",
                       "%s:%d" % (router_net.LAN_HOST, DEFAULT_PORT), namespace=cls.net.router)
        router_net.run("nft", "add", "rule", "inet", "filter", "miniupnpd", "ip", "daddr", router_net.LAN_HOST,
                       "tcp", "dport", str(DEFAULT_PORT), "accept", namespace=cls.net.router)
        cls.folder = tempfile.mkdtemp(prefix="brindle-hostile-")

    def test_hostile_answers(self):
        # (fake router's arguments, a line the log must hold, the check's exit code)
        cases = [
            (["--upnp", "one-port"], r"external port 22 to 192\.168\.77\.2 port \d+ instead|"
                                     r"Router refused to forward port 62151", 1),
            (["--upnp", "other-host"], r"port 62151 \(UPnP-IGD\): the router forwards external port \d+ to "
                                       r"192\.168\.77\.99 port \d+ instead", 1),
            (["--upnp", "refuse"], r"Router refused to forward port 62151 \(UPnP-IGD\): Action \?2J not \? authorized "
                                   r"\(606\)", 1),
            (["--upnp", "honest", "--address", r"\u009b2J203.0.113.66"], r"The router gives \"\?2J203\.0\.113\.66\" as "
                                                                         r"its external address", 2),
            (["--upnp", "honest", "--address", "192.168.77.1"], r"The router gives \"192\.168\.77\.1\" as its external "
                                                                r"address, which is not a public address", 1),
            (["--natpmp", "one-port"], r"the router named external port 22 for more than one port", 1),
            (["--natpmp", "short-lease"], r"the router offered a lease of 1 s only, too short to keep", 1),
            (["--natpmp", "honest", "--address", "0.0.0.0"], r"The router gives \"0\.0\.0\.0\" as its external address", 2),
            (["--natpmp", "silent"], r"Router refused to forward port 62151 \(NAT-PMP\): no NAT-PMP answer", 1),
        ]
        for arguments, wanted, verdict in cases:
            with self.subTest(router=" ".join(arguments)):
                self.hostile_case(arguments, wanted, verdict)

    def hostile_case(self, arguments, wanted, verdict):
        fake = self.fake(*arguments)
        share = LanShare(self.net, self.folder)
        try:
            self.assertIsNotNone(share.wait_for_line(SETTLED), share.text())
            self.assertRegex(share.text(), wanted)
            self.assertNotIn("Reachable through the router", share.text())
            # The friend comes in through the hand-made forwarding: PASV names neither the device's
            # address nor its ports.
            visit = ftplib_visit(self.net.wan, router_net.EXTERNAL, DEFAULT_PORT)
            self.assertIn("pasv", visit, visit)
            address, port = pasv_address(visit["pasv"])
            self.assertIn(address, (router_net.LAN_HOST, router_net.EXTERNAL))
            self.assertIn(port, range(62152, 62162))
        finally:
            self.assertEqual(share.stop(), 0)
            asked = self.requests(fake)
        for raw in UNPRINTABLE:
            self.assertNotIn(raw.decode(), share.text())
        # Short leases are given back, never renewed again and again; a silent router is not asked
        # for every port (the library's own resends of one request count once).
        mappings = [r for r in asked if r.startswith("NATPMP map") and not r.endswith(" 0")]
        if "silent" in arguments:
            self.assertEqual({r.split()[2] for r in mappings}, {str(DEFAULT_PORT)}, asked)
        else:
            self.assertLessEqual(len(mappings), 22, asked)

        fake = self.fake(*arguments)
        try:
            env = dict(os.environ, BRINDLE_PASSWORD=share_helper.PASSWORD)
            check = subprocess.run(["ip", "netns", "exec", self.net.lan, share_helper.BINARY, "--check",
                                "--no-automatic-certificate",
                                    "--report-page", "http://127.0.0.1:9/", self.folder],
                                   capture_output=True, env=env, timeout=120)
        finally:
            self.requests(fake)
        self.assertEqual(check.returncode, verdict, check.stdout.decode("utf-8", "replace"))
        for raw in UNPRINTABLE:
            self.assertNotIn(raw, check.stdout)

    def test_a_huge_description_is_cut_off(self):
        fake = self.fake("--upnp", "huge")
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        env = dict(os.environ, BRINDLE_PASSWORD=share_helper.PASSWORD)
        # "ip netns exec" becomes brindle-share itself: its peak memory is a child's.
        check = subprocess.run(["ip", "netns", "exec", self.net.lan, share_helper.BINARY, "--check",
                                "--no-automatic-certificate",
                                "--report-page", "http://127.0.0.1:9/", self.folder],
                               capture_output=True, text=True, env=env, timeout=120)
        self.assertIn("gave no description (its answer is larger than 64 KiB)", check.stdout)
        self.assertIn("description cut off", self.requests(fake))
        peak = max(before, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
        self.assertLess(peak, 150 * 1024, "KiB at most, for a 300 MiB description")

    def test_sigterm_while_the_description_drips(self):
        self.assertStopsAtOnceWhileAsking(self.fake("--upnp", "slow"), "GET /rootDesc.xml")


if __name__ == "__main__":
    unittest.main()
