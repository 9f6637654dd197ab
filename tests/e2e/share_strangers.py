"""Strangers who connect without pause and never log in cannot keep the friend out of brindle-share:
from two IPv4 addresses (the attack that used to lock the friend out at once), from ten, and from
ten IPv6 addresses of one /64 (in a network namespace the test makes; skipped where it cannot).
The friend's success is what is measured, not a time."""
import ftplib
import os
import socket
import subprocess
import sys
import threading
import time
import unittest

from share_helper import PASSWORD, Share, temp_dir

FRIEND_TRIES = 30


class Strangers:
    """One thread per address: each holds up to 16 connections that never log in and opens a new
    one as soon as it can."""

    def __init__(self, port, addresses, family=socket.AF_INET):
        self.stop = threading.Event()
        self.made = 0
        self.dropped = 0
        self.threads = [threading.Thread(target=self.run, args=(port, a, family), daemon=True)
                        for a in addresses]
        for t in self.threads:
            t.start()

    def run(self, port, address, family):
        held = []
        host = "::1" if family == socket.AF_INET6 else "127.0.0.1"
        while not self.stop.is_set():
            try:
                s = socket.socket(family, socket.SOCK_STREAM)
                s.settimeout(2)
                s.bind((address, 0))
                s.connect((host, port))
                s.recv(256)
                held.append(s)
                self.made += 1
            except OSError:
                s.close()
            while len(held) > 16:
                held.pop(0).close()
            for h in list(held):
                try:
                    h.setblocking(False)
                    if h.recv(256) == b"":
                        raise OSError
                except BlockingIOError:
                    pass
                except OSError:
                    held.remove(h)
                    h.close()
                    self.dropped += 1
        for h in held:
            h.close()

    def end(self):
        self.stop.set()
        for t in self.threads:
            t.join(10)


def friend_logins(port, source, host="127.0.0.1"):
    admitted = 0
    replies = []
    for _ in range(FRIEND_TRIES):
        ftp = ftplib.FTP(timeout=10, source_address=(source, 0))
        try:
            ftp.connect(host, port)
            replies.append(ftp.login("friend", PASSWORD))
            admitted += 1
            ftp.quit()
        except (OSError, EOFError, ftplib.Error) as e:
            replies.append(str(e))
        finally:
            ftp.close()
    return admitted, replies


class StrangersChurn(unittest.TestCase):
    def churn(self, share, addresses, friend, family=socket.AF_INET, host="127.0.0.1"):
        # The log is read meanwhile: brindle-share waits for its standard output like any program.
        reading = threading.Event()
        reader = threading.Thread(target=lambda: [share._read_some(0.2) for _ in iter(reading.is_set, True)],
                                  daemon=True)
        reader.start()
        self.addCleanup(reader.join, 5)
        self.addCleanup(reading.set)
        strangers = Strangers(share.port, addresses, family)
        try:
            deadline = time.monotonic() + 30
            while strangers.dropped < 50 and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertGreaterEqual(strangers.dropped, 50, "the strangers fill their places and are dropped")
            admitted, replies = friend_logins(share.port, friend, host)
        finally:
            strangers.end()
            reading.set()
            reader.join(5)
        print(f"friend admitted {admitted}/{FRIEND_TRIES} while {len(addresses)} addresses made "
              f"{strangers.made} connections ({strangers.dropped} dropped by the server)")
        self.assertEqual(admitted, FRIEND_TRIES, replies)

    def test_two_and_ten_ipv4_addresses(self):
        share = Share(temp_dir(self))
        try:
            # The friend is elsewhere than the strangers' /24, as on the Internet.
            self.churn(share, ["127.0.1.2", "127.0.1.3"], "127.0.9.1")
            self.churn(share, [f"127.0.2.{i}" for i in range(2, 12)], "127.0.9.1")
            share.stop()
            notices = [l for l in share.lines if "! Strangers are being turned away" in l]
            self.assertEqual(len(notices), 1, notices)
        finally:
            share.stop()

    def test_ten_ipv6_addresses_of_one_slash_64(self):
        if os.geteuid() != 0:
            self.skipTest("network namespaces need root")
        name = f"brindle-avail-{os.getpid()}"
        r = subprocess.run(["ip", "netns", "add", name], capture_output=True, text=True)
        if r.returncode != 0:
            self.skipTest("no network namespace: " + r.stderr.strip())
        self.addCleanup(subprocess.run, ["ip", "netns", "delete", name], capture_output=True)
        commands = [["ip", "-n", name, "link", "set", "lo", "up"]]
        commands += [["ip", "-n", name, "addr", "add", f"fd28:28::{i}/64", "dev", "lo", "nodad"] for i in range(2, 12)]
        commands += [["ip", "-n", name, "addr", "add", "fd28:29::1/64", "dev", "lo", "nodad"]]
        for c in commands:
            subprocess.run(c, check=True, capture_output=True)
        r = subprocess.run(["ip", "netns", "exec", name, sys.executable, os.path.abspath(__file__), "-v",
                            "InsideNamespace"], capture_output=True, text=True, timeout=240,
                           env=dict(os.environ, BRINDLE_INSIDE_NAMESPACE="1"))
        sys.stdout.write(r.stdout + r.stderr)
        self.assertEqual(r.returncode, 0)


@unittest.skipUnless(os.environ.get("BRINDLE_INSIDE_NAMESPACE"), "run by the namespace test")
class InsideNamespace(unittest.TestCase):
    def test_ipv6(self):
        share = Share(temp_dir(self), "--listen", "::")
        try:
            StrangersChurn.churn(self, share, [f"fd28:28::{i}" for i in range(2, 12)], "fd28:29::1",
                                 socket.AF_INET6, "::1")
        finally:
            share.stop()


if __name__ == "__main__":
    unittest.main()
