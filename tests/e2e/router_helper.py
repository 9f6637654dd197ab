"""brindle-share on a host of the simulated LAN (router_net.py), and friends that use exactly what
it announces: the address and port of its "Reachable" line for the control connection, the address
and port of each PASV reply for the data connection."""
import json
import os
import re
import subprocess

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
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", net.lans[host], share_helper.BINARY, *options, folder],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment, start_new_session=True)
        self.lines = []
        self._partial = b""
        if self.wait_for_line(r"^Sharing ") is None:
            self.proc.kill()
            raise RuntimeError("brindle-share did not start: " + self.proc.stderr.read().decode())

    def text(self):
        return "\n".join(self.lines)

    def reachable(self, timeout=share_helper.TIMEOUT, start=0):
        """(address, port) of the first "Reachable" line from `start` on, or None."""
        line = self.wait_for_line(r"! Reachable through the router at ", timeout=timeout, start=start)
        if line is None:
            return None
        found = re.search(r"at (\S+) port (\d+)$", line)
        return found.group(1), int(found.group(2))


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
