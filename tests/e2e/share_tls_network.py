"""FTP over TLS across a network: brindle-share in a namespace of its own, Python's ftplib in
another one behind a virtual link, as a friend's download crosses the Internet. On such a link the
server's socket is often full when a download ends: the TLS end of each data connection
(close_notify) must still reach the client after the file's last byte, or ftplib fails the
download ("SHUTDOWN_WHILE_IN_INIT"). Root only; skipped where namespaces cannot be made."""
import os
import shutil
import tempfile
import unittest

import router_net
import share_helper
from share_tls import make_authority

PORT = 2121
SIZES = (0, 5, 200_000)  # an empty file, a few bytes, and one that fills the link's buffers
DOWNLOADS = 200  # of the largest size: a missing close_notify showed in about 1 in 80 here
CLIENT = r"""
import collections, ftplib, random, ssl, sys, time
context = ssl.create_default_context(cafile=sys.argv[1])
context.check_hostname = False  # the test certificate names 127.0.0.1; the chain is still verified
host, password, downloads = sys.argv[2], sys.argv[3], int(sys.argv[4])
sizes = [int(s) for s in sys.argv[5:]]
failures = collections.Counter()
ftp = ftplib.FTP_TLS(context=context, timeout=30)
ftp.connect(host, %d)
ftp.login("friend", password)
ftp.prot_p()
for i in range(downloads):
    for size in sizes if i == 0 else sizes[-1:]:
        data = bytearray()
        def take(block):
            data.extend(block)
            if random.random() < 0.02:
                time.sleep(0.002)  # a reader a little slower than the sender now and then
        try:
            ftp.retrbinary("RETR f%%d" %% size, take)
            if len(data) != size:
                failures["f%%d: %%d bytes" %% (size, len(data))] += 1
        except ftplib.all_errors as e:
            failures["f%%d: %%s: %%s" %% (size, type(e).__name__, e)] += 1
            ftp.close()
            ftp = ftplib.FTP_TLS(context=context, timeout=30)
            ftp.connect(host, %d)
            ftp.login("friend", password)
            ftp.prot_p()
names = ftp.nlst()
ftp.quit()
print(sorted(names))
print(dict(failures))
""" % (PORT, PORT)

class NetworkShare(share_helper.Share):
    """brindle-share in the LAN namespace with the test certificate."""

    def __init__(self, net, pki, config):
        env = dict(os.environ, BRINDLE_PASSWORD=share_helper.PASSWORD, XDG_CONFIG_HOME=config)
        self._launch(["ip", "netns", "exec", net.lan, share_helper.BINARY, "--listen", "0.0.0.0", "--port", str(PORT),
                      "--pasv-start", str(PORT + 1), "--pasv-size", "3", "--no-port-mapping", "--tls-cert",
                      pki["cert"], "--tls-key", pki["key"], net.folder], env)


SKIP = router_net.unavailable(need_miniupnpd=False)


@unittest.skipIf(SKIP, "no network namespaces: %s" % SKIP)
class TlsAcrossANetwork(unittest.TestCase):
    def setUp(self):
        self.net = router_net.Network()
        self.addCleanup(self.net.remove)
        self.pki_dir = tempfile.mkdtemp(prefix="brindle-tls-net-")
        self.addCleanup(shutil.rmtree, self.pki_dir, True)
        self.pki = make_authority(self.pki_dir)
        for size in SIZES:
            with open(os.path.join(self.net.folder, "f%d" % size), "wb") as f:
                f.write(os.urandom(size))

    def test_every_download_ends_with_tls_own_end(self):
        share = NetworkShare(self.net, self.pki, self.pki_dir)
        self.addCleanup(share.stop)
        client = router_net.run("python3", "-c", CLIENT, self.pki["ca"], router_net.LAN_HOST, share_helper.PASSWORD,
                                str(DOWNLOADS), *map(str, SIZES), namespace=self.net.router, check=False, timeout=300)
        self.assertEqual(client.returncode, 0, client.stderr)
        names, failures = client.stdout.splitlines()
        self.assertEqual(failures, "{}")
        for size in SIZES:  # the listing came over a protected data connection too
            self.assertIn("'f%d'" % size, names)
        self.assertEqual(share.stop(), 0, "\n".join(share.lines))


if __name__ == "__main__":
    unittest.main()
