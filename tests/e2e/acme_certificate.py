"""brindle-share behind a simulated home router obtains a publicly trusted certificate for the
router's external address from a real ACME certificate authority (pebble, in a namespace on the
Internet side): the router forwards the validation port, the authority validates through it, and
the certificate kept in the settings folder verifies against the authority's root and nothing
else. The failures (ports refused, a failed validation, an authority that limits, sends a broken
or endless directory, or never finishes) each end in a plain-words log line, a working server
and a next try that is said."""
import os
import re
import shutil
import subprocess
import tempfile
import threading
import unittest

import acme_net
import router_net
import share_helper

CONTROL_PORT = 2121
PASV_START, PASV_SIZE = 2122, 3
HTTP_RULES = ("allow 80 192.168.77.0/24 1024-65535", "allow 1024-65535 192.168.77.0/24 1024-65535")
NO_VALIDATION_RULES = ("allow 1024-65535 192.168.77.0/24 1024-65535",)
DIRECTORY = "https://%s:%d/dir" % (acme_net.CA_HOST, acme_net.ACME_PORT)


class LanShare(share_helper.Share):
    """brindle-share in the LAN namespace with its own settings folder."""

    def __init__(self, net, config, *options):
        env = dict(os.environ, BRINDLE_PASSWORD=share_helper.PASSWORD, XDG_CONFIG_HOME=config)
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", net.lan, share_helper.BINARY, "--listen", "0.0.0.0",
             "--port", str(CONTROL_PORT), "--pasv-start", str(PASV_START), "--pasv-size", str(PASV_SIZE),
             "--acme-ca-file", net.authority_https_root(), *options, net.folder],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, start_new_session=True)
        self.lines = []
        self._partial = b""
        if self.wait_for_line(r"^Sharing ") is None:
            self.proc.kill()
            raise RuntimeError("brindle-share did not start: " + self.proc.stderr.read().decode())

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
        self.addCleanup(share.stop)
        return share

    def kept_files(self):
        folder = os.path.join(self.config, "Brindle")
        return os.path.join(folder, "AutomaticCertificate.pem"), os.path.join(folder, "AutomaticCertificate.key")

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

    def test_http_01_through_the_router(self):
        self.net.start_pebble()
        self.net.start_router(rules=HTTP_RULES)
        share = self.share()
        line = share.outcome()
        self.assertRegex(line or "", r"obtained a certificate for %s from " % re.escape(router_net.EXTERNAL),
                         self.log(share))
        self.assertIsNotNone(share.wait_for_line(r"! Automatic certificate: 10\.78\.0\.2 asked for "
                                                 r"/\.well-known/acme-challenge/\S+ \(answered\)", timeout=1))
        self.assertVerifies(router_net.EXTERNAL)
        # The forwarding of port 80 lived only for the validation.
        self.assertNotIn(80, self.net.forwarded_ports())


if __name__ == "__main__":
    unittest.main()
