"""Two sharers on one LAN behind miniupnpd, both with the default command line (the same ports):
the second one is given other external ports, every external port is forwarded to the computer
and port it belongs to, and each friend gets in with the link of their own sharer. And a router
that refuses: the log and the check say which ports to forward by hand, and "Reachable" never
appears."""
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

import router_net
import share_helper
from router_helper import ALL_DEFAULT_PORTS, DEFAULT_PORT, LanShare, ftplib_visit, pasv_address

SKIP = router_net.unavailable()


@unittest.skipIf(SKIP, "no simulated router: %s" % SKIP)
class TwoSharersTest(unittest.TestCase):
    def setUp(self):
        self.net = router_net.Network(hosts=3)
        self.addCleanup(self.net.remove)

    def folder_with(self, name, payload):
        folder = tempfile.mkdtemp(prefix="brindle-sharer-")
        self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(payload)
        return folder

    def test_each_friend_reaches_their_own_sharer(self):
        self.net.start_router(upnp=True, natpmp=False)
        first_payload, second_payload = os.urandom(100_000), os.urandom(120_000)
        first = LanShare(self.net, self.folder_with("first.bin", first_payload), host=0)
        self.addCleanup(first.stop)
        first_at = first.reachable()
        self.assertEqual(first_at, (router_net.EXTERNAL, DEFAULT_PORT), first.text())
        second = LanShare(self.net, self.folder_with("second.bin", second_payload), host=1)
        self.addCleanup(second.stop)
        second_at = second.reachable()
        self.assertIsNotNone(second_at, second.text() + self.net.router_log())
        self.assertNotEqual(second_at[1], DEFAULT_PORT)

        forwarded = self.net.forwarded_ports()
        externals = [external for external, _, _ in forwarded]
        self.assertEqual(len(externals), 2 * len(ALL_DEFAULT_PORTS), forwarded)
        self.assertEqual(len(set(externals)), len(externals), "no external port twice: %s" % forwarded)
        for host, share in ((router_net.LAN_HOSTS[0], first), (router_net.LAN_HOSTS[1], second)):
            self.assertEqual(sorted(internal for _, address, internal in forwarded if address == host),
                             ALL_DEFAULT_PORTS, share.text())

        for at, name, payload in ((first_at, "first.bin", first_payload), (second_at, "second.bin", second_payload)):
            visit = ftplib_visit(self.net.wan, *at, name=name)
            self.assertNotIn("error", visit, first.text() + "\n" + second.text())
            self.assertIn(name, visit["listing"])
            self.assertEqual([n for n in visit["listing"] if n.endswith(".bin")], [name])
            self.assertEqual(pasv_address(visit["pasv"])[0], router_net.EXTERNAL)
            self.assertEqual(visit["sha256"], hashlib.sha256(payload).hexdigest())
        # A third computer on the LAN reaches the second sharer directly, at its own ports.
        lan = ftplib_visit(self.net.lans[2], router_net.LAN_HOSTS[1], DEFAULT_PORT, "second.bin")
        self.assertEqual(pasv_address(lan["pasv"]), (router_net.LAN_HOSTS[1], pasv_address(lan["pasv"])[1]))
        self.assertIn(pasv_address(lan["pasv"])[1], ALL_DEFAULT_PORTS)
        self.assertEqual(lan["sha256"], hashlib.sha256(second_payload).hexdigest())


@unittest.skipIf(SKIP, "no simulated router: %s" % SKIP)
class RefusingRouterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = router_net.Network(hosts=1)
        cls.folder = tempfile.mkdtemp(prefix="brindle-refused-")

    @classmethod
    def tearDownClass(cls):
        cls.net.remove()
        shutil.rmtree(cls.folder, True)

    def tearDown(self):
        self.net.stop_router(flush=True)

    def check_refused(self, upnp, natpmp, protocol, check):
        self.net.start_router(upnp=upnp, natpmp=natpmp, rules=())
        share = LanShare(self.net, self.folder)
        try:
            line = share.wait_for_line(r"! Not reachable through the router")
            self.assertEqual(line.split("! ", 1)[1],
                             "Not reachable through the router: it does not forward port 62151, so a friend cannot "
                             "connect. Forward ports 62151\u201362161 to %s in the router's settings."
                             % router_net.LAN_HOST, share.text())
            for port in ALL_DEFAULT_PORTS:
                self.assertRegex(share.text(), r"! Router refused to forward port %d \(%s\): .+" % (port, protocol))
            self.assertNotIn("Reachable through", share.text())
            self.assertEqual(self.net.forwarded_ports(), [])
        finally:
            self.assertEqual(share.stop(), 0)
        if not check:
            return
        env = dict(os.environ, BRINDLE_PASSWORD=share_helper.PASSWORD)
        check = subprocess.run(["ip", "netns", "exec", self.net.lan, share_helper.BINARY, "--check",
                                "--report-page", "http://127.0.0.1:9/", self.folder],
                               capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(check.returncode, 1, check.stdout + check.stderr)
        report = check.stdout.split("\n")
        first = next(i for i, l in enumerate(report) if l.startswith(("Yes", "No", "Can't")))
        self.assertEqual(report[first], "No \u2014 your router refused to forward the ports.")
        self.assertEqual(report[first + 1], "Forward ports 62151\u201362161 to %s in its settings, or use IPv6."
                         % router_net.LAN_HOST)

    def test_upnp_igd_refuses(self):
        self.check_refused(True, False, "UPnP-IGD", check=True)

    def test_nat_pmp_refuses(self):
        # miniupnpd leaves a refused NAT-PMP request unanswered: the first port's wait is the
        # only one, the other ports are not asked. (Its next address request may go unanswered
        # too, so the check's answer is not asserted here: the fake router's cases do that.)
        self.check_refused(False, True, "NAT-PMP", check=False)


if __name__ == "__main__":
    unittest.main()
