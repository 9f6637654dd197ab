"""brindle-share behind a simulated home router (miniupnpd in network namespaces), started with its
default command line: the control port and the ten passive ports after it are forwarded through
UPnP-IGD or NAT-PMP; a friend outside connects to exactly the address and port announced, and
lists and downloads with ftplib (trusting PASV), curl and lftp; a client on the LAN connects
directly and is told the local address; a router that restarts is noticed and asked again."""
import hashlib
import os
import tempfile
import unittest

import router_net
from router_helper import (ALL_DEFAULT_PORTS, DEFAULT_PASSIVE, DEFAULT_PORT, LanShare, curl_get, ftplib_visit,
                           lftp_get, pasv_address)

SKIP = router_net.unavailable()


@unittest.skipIf(SKIP, "no simulated router: %s" % SKIP)
class RouterMappingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = router_net.Network(hosts=2)
        cls.payload = os.urandom(300_000)
        cls.digest = hashlib.sha256(cls.payload).hexdigest()
        with open(os.path.join(cls.net.folder, "photo.bin"), "wb") as f:
            f.write(cls.payload)

    @classmethod
    def tearDownClass(cls):
        cls.net.remove()

    def tearDown(self):
        # Each case starts with a router that forwards nothing, whatever the last one left.
        self.net.stop_router(flush=True)

    def expect_forwarded(self, ports):
        self.assertEqual(self.net.forwarded_ports(), [(p, router_net.LAN_HOST, p) for p in ports])

    def friend_gets_in(self, share, address, port):
        """The friend outside, with the address and port as announced: every client lists and downloads."""
        visit = ftplib_visit(self.net.wan, address, port, "photo.bin")
        self.assertNotIn("error", visit, share.text())
        self.assertEqual(pasv_address(visit["pasv"])[0], address, "PASV names the announced address")
        self.assertIn(pasv_address(visit["pasv"])[1], DEFAULT_PASSIVE)
        self.assertIn("photo.bin", visit["listing"])
        self.assertEqual(visit["sha256"], self.digest)
        # curl trusting the PASV address too, then at its default (EPSV).
        listing = curl_get(self.net.wan, address, port, "", "--disable-epsv", "--no-ftp-skip-pasv-ip")
        self.assertEqual(listing.returncode, 0, listing.stderr.decode())
        self.assertIn("227 Entering Passive Mode (%s," % address.replace(".", ","), listing.stderr.decode())
        download = curl_get(self.net.wan, address, port, "photo.bin")
        self.assertEqual(download.returncode, 0, download.stderr.decode())
        self.assertEqual(hashlib.sha256(download.stdout).hexdigest(), self.digest)
        with tempfile.TemporaryDirectory() as into:
            target = os.path.join(into, "photo.bin")
            fetched = lftp_get(self.net.wan, address, port, "photo.bin", target)
            self.assertEqual(fetched.returncode, 0, fetched.stderr)
            with open(target, "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), self.digest)

    def share_through_router(self, protocol):
        share = LanShare(self.net, self.net.folder)
        try:
            self.assertIsNotNone(share.wait_for_line(r"^Passive ports 62152\u201362161, the ten after the port"),
                                 share.text())
            reachable = share.reachable()
            self.assertEqual(reachable, (router_net.EXTERNAL, DEFAULT_PORT), share.text() + self.net.router_log())
            for port in ALL_DEFAULT_PORTS:
                self.assertRegex(share.text(), r"! Router forwards port %d \(%s\): external port %d, lease \d+ s"
                                 % (port, protocol, port))
            self.expect_forwarded(ALL_DEFAULT_PORTS)
            self.friend_gets_in(share, *reachable)

            # A client on the LAN connects directly and is told this computer's own address.
            lan = ftplib_visit(self.net.lans[1], router_net.LAN_HOST, DEFAULT_PORT, "photo.bin")
            self.assertNotIn("error", lan)
            self.assertEqual(pasv_address(lan["pasv"])[0], router_net.LAN_HOST)
            self.assertEqual(lan["sha256"], self.digest)
        finally:
            code = share.stop()
        self.assertEqual(code, 0)
        # Stop waits for the router only so long: a forwarding it did not remove in that time is
        # named, and is left to its lease; every other one is gone.
        text = share.text()
        left = [port for port in ALL_DEFAULT_PORTS
                if "! Router did not remove the forwarding of port %d (%s)" % (port, protocol) in text]
        for port in ALL_DEFAULT_PORTS:
            if port not in left:
                self.assertIn("! Router no longer forwards port %d (%s)" % (port, protocol), text)
        if left:
            self.assertIn("forwardings not removed end with their lease", text)
        # (the router may still carry out a removal that came too late to be answered in time)
        still = [entry[0] for entry in self.net.forwarded_ports()]
        self.assertTrue(set(still) <= set(left), "left forwarded: %s, said: %s" % (still, left))

    def test_upnp_igd_with_the_default_command_line(self):
        self.net.start_router(upnp=True, natpmp=False)
        self.share_through_router("UPnP-IGD")

    def test_nat_pmp_with_the_default_command_line(self):
        self.net.start_router(upnp=False, natpmp=True)
        self.share_through_router("NAT-PMP")

    def test_a_router_that_restarts_is_asked_again(self):
        self.net.start_router(upnp=True, natpmp=False)
        share = LanShare(self.net, self.net.folder, env={"BRINDLE_ROUTER_CHECK_SECONDS": "1"})
        try:
            self.assertIsNotNone(share.reachable(), share.text())
            # The router goes away with its forwardings: the next check says so.
            self.net.stop_router(flush=True)
            mark = len(share.lines)
            self.assertIsNotNone(share.wait_for_line(r"! No router opened the FTP ports", start=mark),
                                 share.text())
            self.assertIsNone(share.wait_for_line(r"! Reachable", timeout=0, start=mark))
            # Back again: the ports are forwarded anew and the friend gets in.
            self.net.start_router(upnp=True, natpmp=False)
            again = share.reachable(start=mark)
            self.assertEqual(again, (router_net.EXTERNAL, DEFAULT_PORT), share.text())
            self.expect_forwarded(ALL_DEFAULT_PORTS)
            visit = ftplib_visit(self.net.wan, *again, name="photo.bin")
            self.assertEqual(visit.get("sha256"), self.digest, visit)
        finally:
            self.assertEqual(share.stop(), 0)

    def test_forwarding_switched_off(self):
        self.net.start_router(upnp=True, natpmp=True)
        share = LanShare(self.net, self.net.folder, "--no-port-mapping")
        try:
            self.assertIsNone(share.wait_for_line(r"! .*[Rr]outer|^Passive ports", timeout=3))
            self.assertEqual(self.net.forwarded_ports(), [])
        finally:
            self.assertEqual(share.stop(), 0)


if __name__ == "__main__":
    unittest.main()
