"""brindle-share over IPv6: the default address serves IPv4 and IPv6 clients alike, an IPv6
address serves IPv6 alone, and IPv6 clients appear in the log by their plain address."""
import ftplib
import io
import os
import socket
import unittest

from share_helper import BINARY, PASSWORD, Share, run, temp_dir


def ipv6_loopback_usable():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def fetch(host, port, name):
    """Logs in over host and downloads name (ftplib uses EPSV over IPv6, PASV over IPv4)."""
    ftp = ftplib.FTP()
    ftp.connect(host, port, timeout=20)
    try:
        ftp.login("ann", PASSWORD)
        got = io.BytesIO()
        ftp.retrbinary("RETR " + name, got.write)
        return got.getvalue()
    finally:
        ftp.quit()


@unittest.skipUnless(ipv6_loopback_usable(), "IPv6 loopback (::1) is not usable on this machine")
class Ipv6(unittest.TestCase):
    def shared_folder(self):
        folder = temp_dir(self)
        with open(os.path.join(folder, "hello.txt"), "wb") as f:
            f.write(b"hello\r\n")
        return folder

    def test_the_default_address_serves_both_families(self):
        share = Share(self.shared_folder(), "--listen", "0.0.0.0")
        try:
            self.assertRegex(share.lines[-1], r"^Sharing .* on 0\.0\.0\.0 and :: port \d+$")
            self.assertEqual(fetch("127.0.0.1", share.port, "hello.txt"), b"hello\r\n")
            self.assertEqual(fetch("::1", share.port, "hello.txt"), b"hello\r\n")
            self.assertIsNotNone(share.wait_for_line(r"ann@::1 229 Entering Extended Passive Mode"))
            self.assertIsNotNone(share.wait_for_line(r"ann@127\.0\.0\.1 227 Entering Passive Mode"))
            self.assertFalse([l for l in share.lines if "::ffff:" in l or "[::1]" in l], share.lines)
        finally:
            share.stop()

    def test_an_ipv6_address_serves_ipv6_alone(self):
        share = Share(self.shared_folder(), "--listen", "::1")
        try:
            self.assertRegex(share.lines[-1], r"^Sharing .* on ::1 port \d+$")
            self.assertEqual(fetch("::1", share.port, "hello.txt"), b"hello\r\n")
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", share.port), timeout=10).close()
        finally:
            share.stop()

    def test_the_announced_address_stays_ipv4(self):
        r = run([BINARY, temp_dir(self), "--address", "::1"], env=dict(os.environ, BRINDLE_PASSWORD=PASSWORD))
        self.assertEqual(r.returncode, 2)
        self.assertIn("--address must be an IPv4 address", r.stderr.decode())


if __name__ == "__main__":
    unittest.main()
