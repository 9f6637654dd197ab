"""A simulated home network in three network namespaces that the test makes and removes itself:

    lan (192.168.77.2) --veth-- router (192.168.77.1 | 10.77.0.1) --veth-- wan (10.77.0.2)

The router namespace runs Debian's miniupnpd with its nftables backend. Every address is a private
one inside these namespaces; they have no link to the machine's own network, so nothing leaves it.
miniupnpd refuses to forward ports behind a private external address, so a preloaded shim tells it
the external address EXTERNAL instead (an address that is on no interface)."""
import os
import shutil
import subprocess
import tempfile
import time

LAN_HOST = "192.168.77.2"
LAN_ROUTER = "192.168.77.1"
WAN_ROUTER = "10.77.0.1"
WAN_HOST = "10.77.0.2"
EXTERNAL = "100.128.0.1"
TIMEOUT = 30


def run(*args, check=True, namespace=None, timeout=TIMEOUT, **kwargs):
    command = (["ip", "netns", "exec", namespace] if namespace else []) + list(args)
    return subprocess.run(command, check=check, capture_output=True, text=True, timeout=timeout, **kwargs)


def unavailable():
    """Why the simulated network cannot be made here, or None."""
    if os.geteuid() != 0:
        return "network namespaces need root"
    for tool in ("ip", "nft", "curl"):
        if not shutil.which(tool):
            return "%s is not installed" % tool
    if not os.path.exists("/usr/sbin/miniupnpd"):
        return "miniupnpd is not installed (apt-get install miniupnpd miniupnpd-nftables)"
    if "nftables" not in run("/usr/sbin/miniupnpd", "--version", check=False).stdout:
        return "miniupnpd is not the nftables build (miniupnpd-nftables)"
    if not os.environ.get("WAN_SHIM") or not os.path.exists(os.environ["WAN_SHIM"]):
        return "the address shim for miniupnpd was not built"
    probe = "brprobe%d" % os.getpid()
    made = run("ip", "netns", "add", probe, check=False)
    if made.returncode != 0:
        return "cannot make a network namespace: " + made.stderr.strip()
    run("ip", "netns", "del", probe, check=False)
    return None


class Network:
    def __init__(self):
        tag = "%x" % (os.getpid() & 0xFFFFF)
        self.lan, self.router, self.wan = ("br%s%s" % (tag, n) for n in "lrw")
        self.lan_if, self.lan_router_if = "brl%s" % tag, "brL%s" % tag
        self.wan_if, self.wan_router_if = "brw%s" % tag, "brW%s" % tag
        self.folder = tempfile.mkdtemp(prefix="brindle-router-")
        self.daemon = None
        self.daemon_log = None
        try:
            self._make()
        except Exception:
            self.remove()
            raise

    def _make(self):
        for ns in (self.lan, self.router, self.wan):
            run("ip", "netns", "add", ns)
            run("ip", "-n", ns, "link", "set", "lo", "up")
        run("ip", "link", "add", self.lan_if, "netns", self.lan, "type", "veth",
            "peer", "name", self.lan_router_if, "netns", self.router)
        run("ip", "link", "add", self.wan_if, "netns", self.wan, "type", "veth",
            "peer", "name", self.wan_router_if, "netns", self.router)
        for ns, dev, address in ((self.lan, self.lan_if, LAN_HOST), (self.router, self.lan_router_if, LAN_ROUTER),
                                 (self.router, self.wan_router_if, WAN_ROUTER), (self.wan, self.wan_if, WAN_HOST)):
            run("ip", "-n", ns, "addr", "add", address + "/24", "dev", dev)
            run("ip", "-n", ns, "link", "set", dev, "up")
        run("ip", "-n", self.lan, "route", "add", "default", "via", LAN_ROUTER)
        run("sysctl", "-qw", "net.ipv4.ip_forward=1", namespace=self.router)
        rules = """
table inet filter {
  chain forward { type filter hook forward priority 0; policy drop;
    ct state established,related accept; iifname "%(lan)s" accept; jump miniupnpd; }
  chain miniupnpd { }
}
table inet nat {
  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }
  chain postrouting { type nat hook postrouting priority 100; policy accept;
    oifname "%(wan)s" masquerade; jump postrouting_miniupnpd; }
  chain prerouting_miniupnpd { }
  chain postrouting_miniupnpd { }
}
""" % {"lan": self.lan_router_if, "wan": self.wan_router_if}
        run("nft", "-f", "-", namespace=self.router, input=rules)

    def start_router(self, upnp=True, natpmp=True, rules=("allow 1024-65535 192.168.77.0/24 1024-65535",),
                     external=EXTERNAL):
        """Starts miniupnpd in the router namespace and waits until it answers."""
        self.stop_router()
        config = os.path.join(self.folder, "miniupnpd.conf")
        with open(config, "w") as f:
            f.write("ext_ifname=%s\nlistening_ip=%s\n" % (self.wan_router_if, self.lan_router_if))
            f.write("enable_upnp=%s\nenable_natpmp=%s\n" % ("yes" if upnp else "no", "yes" if natpmp else "no"))
            f.write("secure_mode=yes\nsystem_uptime=yes\nport=0\n")
            f.write("upnp_table_name=filter\nupnp_nat_table_name=nat\nupnp_forward_chain=miniupnpd\n")
            f.write("upnp_nat_chain=prerouting_miniupnpd\nupnp_nat_postrouting_chain=postrouting_miniupnpd\n")
            for rule in rules:
                f.write(rule + "\n")
            f.write("deny 0-65535 0.0.0.0/0 0-65535\n")
        env = dict(os.environ, LD_PRELOAD=os.environ["WAN_SHIM"], WAN_SHIM_IFNAME=self.wan_router_if,
                   WAN_SHIM_ADDRESS=external)
        self.daemon_log = open(os.path.join(self.folder, "miniupnpd.log"), "w+")
        self.daemon = subprocess.Popen(
            ["ip", "netns", "exec", self.router, "/usr/sbin/miniupnpd", "-f", config, "-d",
             "-P", os.path.join(self.folder, "miniupnpd.pid")],
            stdout=self.daemon_log, stderr=subprocess.STDOUT, env=env)
        deadline = time.monotonic() + TIMEOUT
        wanted = "Listening for NAT-PMP" if natpmp else "HTTP listening"
        while time.monotonic() < deadline:
            if self.daemon.poll() is not None:
                raise RuntimeError("miniupnpd ended: " + self.router_log())
            if wanted in self.router_log():
                return
            time.sleep(0.1)
        raise RuntimeError("miniupnpd did not start: " + self.router_log())

    def router_log(self):
        if self.daemon_log:
            self.daemon_log.flush()
        with open(self.daemon_log.name) as f:
            return f.read()

    def stop_router(self):
        if self.daemon and self.daemon.poll() is None:
            self.daemon.terminate()
            try:
                self.daemon.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.daemon.kill()
                self.daemon.wait()
        self.daemon = None
        if getattr(self, "daemon_log", None):
            self.daemon_log.close()
            self.daemon_log = None

    def forwarded_ports(self):
        """The destination ports of the router's port-forwarding rules."""
        listing = run("nft", "list", "chain", "inet", "nat", "prerouting_miniupnpd", namespace=self.router).stdout
        ports = []
        for line in listing.splitlines():
            if "dnat" in line and "dport" in line:
                words = line.split()
                ports.append(int(words[words.index("dport") + 1]))
        return sorted(ports)

    def remove(self):
        self.stop_router()
        for ns in (self.lan, self.router, self.wan):
            run("ip", "netns", "del", ns, check=False)
        shutil.rmtree(self.folder, ignore_errors=True)
