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
             *options, net.folder],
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

    def friend_curl(self, path):
        """curl in the WAN namespace at the router's outside address."""
        url = "ftp://friend:%s@%s:%d/%s" % (share_helper.PASSWORD.replace(" ", "%20"), router_net.WAN_ROUTER,
                                          CONTROL_PORT, path)
        return subprocess.run(["ip", "netns", "exec", self.net.wan, "curl", "-sS", "--max-time", "30", "-v", url],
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

            listing = self.friend_curl("")
            self.assertEqual(listing.returncode, 0, listing.stderr.decode())
            self.assertIn("photo.bin", listing.stdout.decode())
            # The passive reply announces the router's external address.
            self.assertIn("227 Entering Passive Mode (%s," % router_net.EXTERNAL.replace(".", ","),
                          listing.stderr.decode())
            download = self.friend_curl("photo.bin")
            self.assertEqual(download.returncode, 0, download.stderr.decode())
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


if __name__ == "__main__":
    unittest.main()
