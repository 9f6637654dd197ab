"""A simulated home network in network namespaces that the test makes and removes itself:

    lan0 (192.168.77.2) --+
    lan1 (192.168.77.3) --+-- bridge -- router (192.168.77.1 | 10.77.0.1) --veth-- wan (10.77.0.2)
    lan2 (192.168.77.4) --+

The router namespace runs Debian's miniupnpd with its nftables backend, or a fake router written
for the tests (router_fake.py). Every address on a wire is a private one inside these namespaces;
they have no link to the machine's own network, so nothing leaves it. miniupnpd refuses to forward
ports behind a private external address, so a preloaded shim tells it the external address
EXTERNAL instead (an address that is on no interface). The friend in the wan namespace connects to
EXTERNAL exactly as Brindle announces it: the friend's own namespace rewrites that destination to
the router's outside address before any packet leaves it."""
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time

LAN_ROUTER = "192.168.77.1"
LAN_HOSTS = ["192.168.77.2", "192.168.77.3", "192.168.77.4"]
LAN_HOST = LAN_HOSTS[0]
WAN_ROUTER = "10.77.0.1"
WAN_HOST = "10.77.0.2"
EXTERNAL = "100.128.0.1"
# IPv6 (Network(ipv6=True)): documentation addresses, which the program takes for global ones as
# it takes the IPv4 documentation ranges for public ones. The LAN hosts' default route goes to the
# router's link-local address, as a home router announces it; the router's firewall lets nothing
# in from the outside but what its pinholes allow.
LAN6_ROUTER_LINK = "fe80::1"
LAN6_ROUTER = "2001:db8:77::1"
LAN6_HOSTS = ["2001:db8:77::2", "2001:db8:77::3", "2001:db8:77::4"]
WAN6_ROUTER = "2001:db8:ff::1"
WAN6_HOST = "2001:db8:ff::2"
TIMEOUT = 30
# Namespace commands (ip netns, nft) can wait long for the kernel's network locks while other
# tests on this machine make and remove namespaces of their own.
COMMAND_TIMEOUT = 120


def end(process, sig=signal.SIGTERM, timeout=TIMEOUT):
    """Ends a helper process in bounded time: `sig`, at most `timeout` seconds for it to go, then
    SIGKILL. Gives its exit code. A process that has ended already is only reaped."""
    if process.poll() is None:
        process.send_signal(sig)
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
    return process.wait(timeout=timeout)


def end_at_cleanup(test, process, sig=signal.SIGTERM, timeout=TIMEOUT):
    """Ends `process` (see end) when `test` ends, however it ends, and then closes its pipes: a
    failed assertion never leaves a clean-up waiting for a process that nobody told to stop."""
    for pipe in (process.stdin, process.stdout, process.stderr):
        if pipe is not None:
            test.addCleanup(pipe.close)
    test.addCleanup(end, process, sig, timeout)


def run(*args, check=True, namespace=None, timeout=COMMAND_TIMEOUT, **kwargs):
    command = (["ip", "netns", "exec", namespace] if namespace else []) + list(args)
    return subprocess.run(command, check=check, capture_output=True, text=True, timeout=timeout, **kwargs)


def unavailable(need_miniupnpd=True):
    """Why the simulated network cannot be made here, or None."""
    if os.geteuid() != 0:
        return "network namespaces need root"
    for tool in ("ip", "nft", "curl", "lftp"):
        if not shutil.which(tool):
            return "%s is not installed" % tool
    if need_miniupnpd:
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
    def __init__(self, hosts=1, ipv6=False):
        self.ipv6 = ipv6
        # The pid, and random bits against a namespace left by an earlier run with the same pid.
        tag = "%x%02x" % (os.getpid() & 0xFFFF, random.getrandbits(8))
        self.lans = ["br%s%d" % (tag, i) for i in range(hosts)]
        self.lan = self.lans[0]
        self.router, self.wan = "br%sr" % tag, "br%sw" % tag
        self.bridge = "brb%s" % tag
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
        for ns in self.lans + [self.router, self.wan]:
            run("ip", "netns", "add", ns)
            run("ip", "-n", ns, "link", "set", "lo", "up")
        run("ip", "-n", self.router, "link", "add", self.bridge, "type", "bridge")
        run("ip", "-n", self.router, "addr", "add", LAN_ROUTER + "/24", "dev", self.bridge)
        run("ip", "-n", self.router, "link", "set", self.bridge, "up")
        for i, ns in enumerate(self.lans):
            host_if, port_if = "brl%s%d" % (self.bridge[3:], i), "brp%s%d" % (self.bridge[3:], i)
            run("ip", "link", "add", host_if, "netns", ns, "type", "veth", "peer", "name", port_if,
                "netns", self.router)
            run("ip", "-n", self.router, "link", "set", port_if, "master", self.bridge, "up")
            run("ip", "-n", ns, "addr", "add", LAN_HOSTS[i] + "/24", "dev", host_if)
            run("ip", "-n", ns, "link", "set", host_if, "up")
            run("ip", "-n", ns, "route", "add", "default", "via", LAN_ROUTER)
        run("ip", "link", "add", self.wan_if, "netns", self.wan, "type", "veth",
            "peer", "name", self.wan_router_if, "netns", self.router)
        for ns, dev, address in ((self.router, self.wan_router_if, WAN_ROUTER), (self.wan, self.wan_if, WAN_HOST)):
            run("ip", "-n", ns, "addr", "add", address + "/24", "dev", dev)
            run("ip", "-n", ns, "link", "set", dev, "up")
        run("ip", "-n", self.wan, "route", "add", "default", "via", WAN_ROUTER)
        run("sysctl", "-qw", "net.ipv4.ip_forward=1", namespace=self.router)
        if self.ipv6:
            self._make_ipv6()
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
""" % {"lan": self.bridge, "wan": self.wan_router_if}
        run("nft", "-f", "-", namespace=self.router, input=rules)
        # The friend's view of the Internet: EXTERNAL is the router's outside.
        run("nft", "-f", "-", namespace=self.wan, input="""
table ip friend {
  chain output { type nat hook output priority -100; policy accept;
    ip daddr %s dnat to %s
  }
}
""" % (EXTERNAL, WAN_ROUTER))

    def _make_ipv6(self):
        run("sysctl", "-qw", "net.ipv6.conf.all.forwarding=1", namespace=self.router)
        for address in (LAN6_ROUTER_LINK + "/64", LAN6_ROUTER + "/64"):
            run("ip", "-n", self.router, "addr", "add", address, "dev", self.bridge, "nodad")
        run("ip", "-n", self.router, "addr", "add", WAN6_ROUTER + "/64", "dev", self.wan_router_if, "nodad")
        for i, ns in enumerate(self.lans):
            host_if = "brl%s%d" % (self.bridge[3:], i)
            run("ip", "-n", ns, "addr", "add", LAN6_HOSTS[i] + "/64", "dev", host_if, "nodad")
            run("ip", "-n", ns, "-6", "route", "add", "default", "via", LAN6_ROUTER_LINK, "dev", host_if)
        run("ip", "-n", self.wan, "addr", "add", WAN6_HOST + "/64", "dev", self.wan_if, "nodad")
        run("ip", "-n", self.wan, "-6", "route", "add", "default", "via", WAN6_ROUTER)

    def pinholes(self):
        """The router's IPv6 pinholes: the destination ports of the IPv6 rules in its firewall chain."""
        listing = run("nft", "list", "chain", "inet", "filter", "miniupnpd", namespace=self.router).stdout
        return sorted(int(line.split("dport")[1].split()[0]) for line in listing.splitlines()
                      if "dport" in line and "@nh,192,128" in line)

    def start_router(self, upnp=True, natpmp=True, rules=("allow 1024-65535 192.168.77.0/24 1024-65535",),
                     external=EXTERNAL, ipv6=True, http_port=0):
        """Starts miniupnpd in the router namespace and waits until it answers."""
        self.stop_router()
        config = os.path.join(self.folder, "miniupnpd.conf")
        with open(config, "w") as f:
            f.write("ext_ifname=%s\nlistening_ip=%s\n" % (self.wan_router_if, self.bridge))
            if self.ipv6 and ipv6:
                f.write("ext_ifname6=%s\n" % self.wan_router_if)
            elif self.ipv6:
                f.write("ipv6_disable=yes\n")
            f.write("enable_upnp=%s\nenable_natpmp=%s\n" % ("yes" if upnp else "no", "yes" if natpmp else "no"))
            f.write("secure_mode=yes\nsystem_uptime=yes\nport=%d\n" % http_port)
            f.write("upnp_table_name=filter\nupnp_nat_table_name=nat\nupnp_forward_chain=miniupnpd\n")
            f.write("upnp_nat_chain=prerouting_miniupnpd\nupnp_nat_postrouting_chain=postrouting_miniupnpd\n")
            for rule in rules:
                f.write(rule + "\n")
            f.write("deny 0-65535 0.0.0.0/0 0-65535\n")
        env = dict(os.environ, LD_PRELOAD=os.environ["WAN_SHIM"], WAN_SHIM_IFNAME=self.wan_router_if,
                   WAN_SHIM_ADDRESS=external)
        self.daemon_log = open(os.path.join(self.folder, "miniupnpd.log"), "w+")
        # The daemon logs through syslog too, which without a syslog daemon writes every line to
        # the system console: on a machine whose console is a serial port, the debug lines kept a
        # processor busy with the port for minutes. It runs with /dev/console made /dev/null, in a
        # mount namespace of its own; its lines still reach the log file through standard error.
        quiet_console = 'mount --bind /dev/null /dev/console && exec "$@"'
        self.daemon = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", quiet_console, "sh",
             "ip", "netns", "exec", self.router, "/usr/sbin/miniupnpd", "-f", config, "-d",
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

    def start_fake(self, *arguments):
        """Starts the fake router (router_fake.py) in the router namespace; gives its process, whose
        standard output says what it was asked, one line each."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "router_fake.py")
        fake = subprocess.Popen(["ip", "netns", "exec", self.router, "python3", script, LAN_ROUTER, *arguments],
                                stdout=subprocess.PIPE, text=True, bufsize=1)
        if fake.stdout.readline().strip() != "ready":
            fake.kill()
            raise RuntimeError("the fake router did not start")
        return fake

    def router_log(self):
        if self.daemon_log and not self.daemon_log.closed:
            self.daemon_log.flush()
        with open(self.daemon_log.name) as f:
            return f.read()

    def stop_router(self, flush=False):
        """Ends the router daemon; with flush, also drops what it forwarded, as a router that
        restarts forgets its forwardings."""
        if self.daemon:
            end(self.daemon)
        self.daemon = None
        if getattr(self, "daemon_log", None):
            self.daemon_log.close()
        if flush:
            for table, chain in (("filter", "miniupnpd"), ("nat", "prerouting_miniupnpd"),
                                 ("nat", "postrouting_miniupnpd")):
                run("nft", "flush", "chain", "inet", table, chain, namespace=self.router, check=False)

    def forwarded_ports(self):
        """The destination ports of the router's port-forwarding rules, with their internal
        addresses: [(external port, internal address, internal port)]."""
        listing = run("nft", "list", "chain", "inet", "nat", "prerouting_miniupnpd", namespace=self.router).stdout
        found = []
        for line in listing.splitlines():
            words = line.replace(":", " ").split()
            if "dnat" in words and "dport" in words:
                target = words[words.index("to") + 1:]
                found.append((int(words[words.index("dport") + 1]), target[0], int(target[1])))
        return sorted(found)

    def remove(self):
        self.stop_router()
        for ns in self.lans + [self.router, self.wan]:
            run("ip", "netns", "del", ns, check=False)
        shutil.rmtree(self.folder, ignore_errors=True)
