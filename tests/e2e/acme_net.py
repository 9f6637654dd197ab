"""The simulated home network of router_net with a certificate authority on the Internet side:

    lan (192.168.77.2) -- router (miniupnpd) -- wan (10.77.0.2, the friend) -- ca (10.78.0.2, pebble)

The router's external address, as miniupnpd tells it, is an address on no interface
(router_net.EXTERNAL, and a second one for an address change). The wan and ca namespaces reach
it through their own output NAT, which sends it to the router's real outside address, so the
authority's validation and the friend's connections go in through the router's forwardings as
they would on the Internet; every address on an interface stays private."""
import json
import os
import shutil
import subprocess
import time

import router_net
from router_net import run

CA_HOST = "10.78.0.2"
CA_GATEWAY = "10.78.0.1"
# With ipv6: the authority's IPv6 side, from which it validates the LAN host's IPv6 address.
CA_HOST6 = "2001:db8:78::2"
CA_GATEWAY6 = "2001:db8:78::1"
SECOND_EXTERNAL = "100.128.0.2"
# An external address below 32.0.0.0, on no interface either: Debian's pebble 2.4.0 refuses to
# finalize an order for an IPv4 address from 32.0.0.0 up together with an IPv6 one ("CSR is
# missing Order IP"), however the request lists them; below it, it issues the certificate.
LOW_EXTERNAL = "11.77.0.1"
ACME_PORT = 14000
MANAGEMENT_PORT = 15000


def unavailable():
    why = router_net.unavailable()
    if why:
        return why
    for tool in ("pebble", "openssl"):
        if not shutil.which(tool):
            return "%s is not installed" % tool
    return None


class AcmeNetwork(router_net.Network):
    def __init__(self, ipv6=False):
        self.pebble = None
        self.pebble_log = None
        super().__init__(ipv6=ipv6)

    def _make(self):
        super()._make()
        tag = "%x" % (os.getpid() & 0xFFFFF)
        self.ca = "br%sc" % tag
        self.ca_if, self.ca_wan_if = "brc%s" % tag, "brC%s" % tag
        run("ip", "netns", "add", self.ca)
        run("ip", "-n", self.ca, "link", "set", "lo", "up")
        run("ip", "link", "add", self.ca_if, "netns", self.ca, "type", "veth",
            "peer", "name", self.ca_wan_if, "netns", self.wan)
        run("ip", "-n", self.ca, "addr", "add", CA_HOST + "/24", "dev", self.ca_if)
        run("ip", "-n", self.wan, "addr", "add", CA_GATEWAY + "/24", "dev", self.ca_wan_if)
        for ns, dev in ((self.ca, self.ca_if), (self.wan, self.ca_wan_if)):
            run("ip", "-n", ns, "link", "set", dev, "up")
        run("ip", "-n", self.ca, "route", "add", "default", "via", CA_GATEWAY)
        run("sysctl", "-qw", "net.ipv4.ip_forward=1", namespace=self.wan)
        run("ip", "-n", self.router, "route", "add", "10.78.0.0/24", "via", router_net.WAN_HOST)
        # The friend has no default route; the external addresses need one before the NAT below.
        run("ip", "-n", self.wan, "route", "add", "100.128.0.0/24", "via", router_net.WAN_ROUTER)
        run("ip", "-n", self.wan, "route", "add", LOW_EXTERNAL + "/32", "via", router_net.WAN_ROUTER)
        self.external_to(router_net.WAN_ROUTER)
        if self.ipv6:
            run("ip", "-n", self.ca, "addr", "add", CA_HOST6 + "/64", "dev", self.ca_if, "nodad")
            run("ip", "-n", self.wan, "addr", "add", CA_GATEWAY6 + "/64", "dev", self.ca_wan_if, "nodad")
            run("ip", "-n", self.ca, "-6", "route", "add", "default", "via", CA_GATEWAY6)
            run("sysctl", "-qw", "net.ipv6.conf.all.forwarding=1", namespace=self.wan)
            run("ip", "-n", self.router, "-6", "route", "add", "2001:db8:78::/64", "via", router_net.WAN6_HOST)

    def external_to(self, target, authority_only=False):
        """Where the wan and ca namespaces send the router's external addresses: the router's
        outside address, or (to make the authority's validation fail) somewhere else."""
        rules = """
table ip external
delete table ip external
table ip external {
  chain output { type nat hook output priority -100; policy accept;
    ip daddr { %s, %s, %s } dnat to %s; }
}
""" % (router_net.EXTERNAL, SECOND_EXTERNAL, LOW_EXTERNAL, target)
        for ns in (self.ca,) if authority_only else (self.wan, self.ca):
            run("nft", "-f", "-", namespace=ns, input=rules)

    def start_pebble(self, validity_seconds=None, nonce_reject=0, extra_env=None):
        """pebble in the ca namespace, validating on the standard ports 80 and 443; returns once it
        answers. Its own https certificate is made here, for CA_HOST."""
        self.stop_pebble()
        key, cert = os.path.join(self.folder, "pebble-key.pem"), os.path.join(self.folder, "pebble-cert.pem")
        if not os.path.exists(cert):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                            "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=test authority",
                            "-addext", "subjectAltName=IP:%s" % CA_HOST],
                           check=True, capture_output=True, timeout=30)
        config = {"pebble": {"listenAddress": "%s:%d" % (CA_HOST, ACME_PORT),
                             "managementListenAddress": "%s:%d" % (CA_HOST, MANAGEMENT_PORT),
                             "certificate": cert, "privateKey": key, "httpPort": 80, "tlsPort": 443,
                             "ocspResponderURL": "", "externalAccountBindingRequired": False}}
        if validity_seconds:
            config["pebble"]["certificateValidityPeriod"] = validity_seconds
        path = os.path.join(self.folder, "pebble.json")
        with open(path, "w") as f:
            json.dump(config, f)
        env = dict(os.environ, PEBBLE_VA_NOSLEEP="1", PEBBLE_WFE_NONCEREJECT=str(nonce_reject),
                   PEBBLE_AUTHZREUSE="0", **(extra_env or {}))
        self.pebble_log = open(os.path.join(self.folder, "pebble.log"), "w+")
        self.pebble = subprocess.Popen(["ip", "netns", "exec", self.ca, "pebble", "-config", path],
                                       stdout=self.pebble_log, stderr=subprocess.STDOUT, env=env)
        deadline = time.monotonic() + router_net.TIMEOUT
        while time.monotonic() < deadline:
            if self.pebble.poll() is not None:
                raise RuntimeError("pebble ended: " + self.authority_log())
            if self.curl_ca("https://%s:%d/dir" % (CA_HOST, ACME_PORT)).returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("pebble did not start: " + self.authority_log())

    def curl_ca(self, url):
        return run("curl", "-sS", "--max-time", "5", "--cacert", self.authority_https_root(), url,
                   namespace=self.ca, check=False)

    def authority_https_root(self):
        """The certificate of the authority's own https address (self-signed), for --acme-ca-file."""
        return os.path.join(self.folder, "pebble-cert.pem")

    def issuing_root(self):
        """The root that pebble issues under (made anew at each start), as a PEM file."""
        answer = self.curl_ca("https://%s:%d/roots/0" % (CA_HOST, MANAGEMENT_PORT))
        if answer.returncode != 0:
            raise RuntimeError("no root from pebble: " + answer.stderr)
        path = os.path.join(self.folder, "issuing-root.pem")
        with open(path, "w") as f:
            f.write(answer.stdout)
        return path

    def authority_log(self):
        if self.pebble_log:
            self.pebble_log.flush()
            with open(self.pebble_log.name) as f:
                return f.read()
        return ""

    def stop_pebble(self):
        if self.pebble:
            router_net.end(self.pebble)
        self.pebble = None
        if self.pebble_log:
            self.pebble_log.close()
            self.pebble_log = None

    def remove(self):
        self.stop_pebble()
        if hasattr(self, "ca"):
            run("ip", "netns", "del", self.ca, check=False)
        super().remove()
