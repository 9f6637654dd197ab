"""brindle-share --check: the answer first ("Yes", "No", "Can't tell"), what to do next, then the
details, and the exit code 0, 1 or 2; behind miniupnpd in network namespaces. And the address-report
page held to its bounds: a huge page, a page that drips, escapes in the page and in the HTTP reason
phrase (these on this machine's loopback, with forwarding off)."""
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

import router_net
import share_helper

PAGE = r"""
import socket, sys, time
mode, answer = sys.argv[1], sys.argv[2].encode().decode("unicode_escape").encode("latin-1")
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
print(server.getsockname()[1], flush=True)
while True:
    connection, _ = server.accept()
    connection.recv(4096)
    try:
        if mode == "plain":
            connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(answer) + answer)
        elif mode == "reason":
            connection.sendall(b"HTTP/1.0 500 " + answer + b"\r\nContent-Length: 0\r\n\r\n")
        elif mode == "huge":
            connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 3221225472\r\n\r\n")
            block = b"1" * 65536
            for _ in range(3221225472 // len(block)):
                connection.sendall(block)
        elif mode == "drip":
            connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n")
            for _ in range(100):
                connection.sendall(b"1")
                time.sleep(2)
    except OSError:
        pass
    connection.close()
"""


def serve_page(test, mode, answer="", namespace=None):
    command = (["ip", "netns", "exec", namespace] if namespace else []) + ["python3", "-c", PAGE, mode, answer]
    page = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    router_net.end_at_cleanup(test, page, signal.SIGKILL)
    return "http://127.0.0.1:%d/" % int(page.stdout.readline())


def run_check(test, folder, page, namespace=None, *options):
    env = dict(os.environ, BRINDLE_PASSWORD=share_helper.PASSWORD)
    command = (["ip", "netns", "exec", namespace] if namespace else []) + [
        share_helper.BINARY, "--check", "--no-automatic-certificate", "--report-page", page, *options,
        folder]
    done = subprocess.run(command, capture_output=True, env=env, timeout=120)
    output = done.stdout.decode("utf-8", "replace")
    lines = output.split("\n")
    first = next((i for i, l in enumerate(lines) if l.startswith(("Yes \u2014", "No \u2014", "Can't tell \u2014"))), None)
    test.assertIsNotNone(first, output + done.stderr.decode())
    return done.returncode, lines[first], lines[first + 1], lines[first + 3:], done.stdout


SKIP = router_net.unavailable()


@unittest.skipIf(SKIP, "no simulated router: %s" % SKIP)
class RouterCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = router_net.Network(hosts=1)

    @classmethod
    def tearDownClass(cls):
        cls.net.remove()

    def tearDown(self):
        self.net.stop_router(flush=True)

    def check(self, public_address):
        page = serve_page(self, "plain", public_address, namespace=self.net.lan)
        return run_check(self, self.net.folder, page, self.net.lan)

    def test_forwarded_behind_a_public_address(self):
        self.net.start_router()
        code, answer, step, details, _ = self.check(router_net.EXTERNAL)
        self.assertEqual((code, answer), (0, "Yes \u2014 your friend can connect"))
        self.assertEqual(step, "Send the invitation: it carries the address %s and port 62151." % router_net.EXTERNAL)
        self.assertIn("Router: answered UPnP-IGD and forwards port 62151, 62152, 62153, 62154, 62155, 62156, 62157, "
                      "62158, 62159, 62160, 62161 to this computer.", details)
        self.assertIn("The router's external address is the public address: the router is directly on the "
                      "Internet.", details)
        # This LAN has no IPv6: the check says so instead of guessing.
        self.assertIn("IPv6: can't tell \u2014 this computer has no IPv6 route to the Internet, so friends can reach "
                      "it over IPv4 only.", details)
        self.assertEqual(self.net.forwarded_ports(), [], "the check removed its forwardings on the way out")

    def test_no_router(self):
        code, answer, step, details, _ = self.check("100.128.0.9")
        self.assertEqual((code, answer), (2, "Can't tell \u2014 no router answered the request to forward the ports."))
        self.assertEqual(step, "If you have not done so yet, forward ports 62151\u201362161 to %s in its settings (or "
                               "switch automatic forwarding on); then your friend can connect." % router_net.LAN_HOST)

    def test_the_provider_shares_the_address(self):
        self.net.start_router()
        code, answer, step, details, _ = self.check("100.128.0.77")
        self.assertEqual(code, 1)
        self.assertTrue(answer.startswith("No \u2014 your Internet provider"), answer)
        self.assertEqual(step, "Use IPv6, or ask your provider for a public IPv4 address.")
        self.assertIn("The router's external address differs from the public address: the Internet provider puts "
                      "this connection behind its own NAT (carrier-grade NAT). Port forwarding cannot work there; "
                      "the friend needs IPv6 or a relay.", details)


class ReportPageTest(unittest.TestCase):
    """The page that tells the public address comes from outside: bounded, and only a plain address."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="brindle-check-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def check(self, mode, answer=""):
        page = serve_page(self, mode, answer)
        # Forwarding off and a passive range that is never opened: the answer is "Can't tell".
        return run_check(self, self.folder, page, None, "--listen", "127.0.0.1", "--port", "0", "--no-port-mapping",
                         "--pasv-start", "40000", "--pasv-size", "2")

    def public_line(self, details):
        return next(l for l in details if l.startswith("The public address"))

    def test_pages_that_are_no_plain_address(self):
        cases = [
            ("plain", "203.0.113.5", "The public address that http://127.0.0.1:", "sees: 203.0.113.5, a public address."),
            ("plain", r"\x1b[2J203.0.113.5", "(its answer is not an address)", None),
            ("plain", r"fe80::1%\x1b]0;owned\x07", "(its answer is not an address)", None),
            ("reason", r"Bad\x1b[31m\x9b2J Gateway", "could not be read", None),
        ]
        for mode, answer, wanted, also in cases:
            with self.subTest(answer=answer):
                code, _, _, details, raw = self.check(mode, answer)
                self.assertEqual(code, 2)
                self.assertIn(wanted, self.public_line(details))
                if also:
                    self.assertIn(also, self.public_line(details))
                self.assertNotIn(b"\x1b", raw)
                self.assertNotIn(b"\x9b", raw)

    def test_a_huge_page_is_cut_off(self):
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        code, _, _, details, _ = self.check("huge")
        self.assertIn("(its answer is larger than 4096 bytes)", self.public_line(details))
        # The page's 3 GiB never come near memory (the largest child so far, in KiB).
        self.assertLess(max(before, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss), 200 * 1024)

    def test_a_dripping_page_ends_within_its_time(self):
        code, _, _, details, _ = self.check("drip")
        self.assertEqual(code, 2)
        self.assertIn("(no whole answer within 10 s)", self.public_line(details))


if __name__ == "__main__":
    unittest.main()
