"""brindle-share on a host of the simulated LAN (router_net.py), and friends that use exactly what
it announces: the address and port of its "Reachable" line for the control connection, the address
and port of each PASV reply for the data connection."""
import json
import os
import re
import shutil
import signal
import subprocess
import unittest

import router_net
import share_helper

DEFAULT_PORT = 62151
DEFAULT_PASSIVE = list(range(62152, 62162))
ALL_DEFAULT_PORTS = [DEFAULT_PORT] + DEFAULT_PASSIVE
SETTLED = (r"! (Reachable through the router|Not reachable through the router|No router opened the FTP ports|"
           r"Passive ports are not forwarded)")


class LanShare(share_helper.Share):
    """brindle-share in a LAN namespace with the given options (none: the default command line)."""

    def __init__(self, net, folder, *options, host=0, env=None):
        environment = dict(os.environ, BRINDLE_PASSWORD=share_helper.PASSWORD, **(env or {}))
        self._launch(["ip", "netns", "exec", net.lans[host], share_helper.BINARY, "--no-automatic-certificate",
                      *options, folder], environment)

    def text(self):
        return "\n".join(self.lines)

    def reachable(self, timeout=share_helper.TIMEOUT, start=0):
        """(address, port) of the first "Reachable" line from `start` on, or None."""
        line = self.wait_for_line(r"! Reachable through the router at ", timeout=timeout, start=start)
        if line is None:
            return None
        found = re.search(r"at (\S+) port (\d+)$", line)
        return found.group(1), int(found.group(2))


class FakeRouterTest(unittest.TestCase):
    """Cases against the fake router (router_fake.py) on one network for the whole class: its
    setUpClass makes cls.net and cls.folder, which tearDownClass removes."""

    @classmethod
    def tearDownClass(cls):
        cls.net.remove()
        shutil.rmtree(cls.folder, True)

    def fake(self, *arguments):
        fake = self.net.start_fake(*arguments)
        router_net.end_at_cleanup(self, fake, signal.SIGKILL)
        return fake

    def requests(self, fake):
        """Ends the fake router and gives the requests it got, one line each."""
        router_net.end(fake, signal.SIGKILL)
        return fake.stdout.read().splitlines() if not fake.stdout.closed else []

    def assertStopsAtOnceWhileAsking(self, fake, request):
        """brindle-share, once it has asked the fake router `request` (the start of the fake's line
        for it), ends cleanly within 2 s of SIGTERM, whatever the router does meanwhile."""
        share = LanShare(self.net, self.folder)
        try:
            for line in fake.stdout:
                if line.startswith(request):
                    break
            else:
                self.fail("the router was never asked " + request)
            share.proc.send_signal(signal.SIGTERM)
            share.proc.wait(timeout=2)
        finally:
            code = share.stop()
        self.assertEqual(code, 0)
        self.assertIn("! Server stopped", share.text())


FRIEND = r"""
import ftplib, hashlib, json, sys
host, port, password, name = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
result = {}
try:
    ftp = ftplib.FTP(timeout=15)
    ftp.trust_server_pasv_ipv4_address = True   # the data connection goes where PASV says
    ftp.connect(host, port)
    ftp.login("friend", password)
    ftp.set_pasv(True)
    result["pasv"] = ftp.sendcmd("PASV")
    ftp.sendcmd("ABOR")
    result["listing"] = ftp.nlst()
    if name:
        data = bytearray()
        ftp.retrbinary("RETR " + name, data.extend)
        result["sha256"] = hashlib.sha256(data).hexdigest()
    ftp.quit()
except Exception as error:
    result["error"] = "%s: %s" % (type(error).__name__, error)
print(json.dumps(result))
"""


def ftplib_visit(namespace, host, port, name="", password=share_helper.PASSWORD):
    """A visit with Python's ftplib trusting the PASV address: {pasv, listing, sha256} or {error}."""
    done = router_net.run("python3", "-c", FRIEND, host, str(port), password, name, namespace=namespace,
                          timeout=60, check=False)
    try:
        return json.loads(done.stdout)
    except ValueError:
        return {"error": done.stdout + done.stderr}


def pasv_address(reply):
    """(address, port) of a 227 reply."""
    numbers = [int(n) for n in re.search(r"\((\d+(?:,\d+){5})\)", reply).group(1).split(",")]
    return ".".join(map(str, numbers[:4])), numbers[4] * 256 + numbers[5]


def curl_get(namespace, host, port, path, *options):
    """curl at its defaults (EPSV first) or with options; gives the finished process."""
    url = "ftp://friend:%s@%s:%d/%s" % (share_helper.PASSWORD.replace(" ", "%20"), host, port, path)
    return subprocess.run(["ip", "netns", "exec", namespace, "curl", "-sS", "--max-time", "30", "-v", *options, url],
                          capture_output=True, timeout=60)


def lftp_get(namespace, host, port, name, target):
    """lftp at its defaults: lists, then downloads `name` to `target`; gives the finished process."""
    script = ("set net:max-retries 1; set net:timeout 15; set cmd:fail-exit yes; "
              "open -u friend,'%s' -p %d %s; cls; get %s -o %s"
              % (share_helper.PASSWORD, port, host, name, target))
    return subprocess.run(["ip", "netns", "exec", namespace, "lftp", "-c", script],
                          capture_output=True, text=True, timeout=90)
