"""A router on the test's LAN that answers as a hostile or broken device might: the search (SSDP),
the description and control requests of UPnP-IGD, and NAT-PMP. It forwards nothing. It prints
"ready" once it listens, then one line for each request it gets, so that a test can wait for one.

    router_fake.py LAN_ADDRESS [--upnp MODE] [--natpmp MODE] [--address TEXT] [--pinholes MODE]

UPnP modes: honest, one-port (every port is given external port 22, the router's list naming the
last one asked), other-host (the list names another computer), refuse (faults whose text carries
terminal escapes), huge (a 300 MiB description), slow (the description one byte every 4 s).
NAT-PMP modes: honest, one-port, short-lease (1 s), silent (answers the address, never a mapping).
--address: the external address both protocols report (Python escapes allowed).
Pinhole modes (IPv6 firewall control, offered in the description and answered over IPv6 too, on
the same port): honest, firewall-off, not-allowed, refuse (faults whose text carries terminal
escapes), bad-id (a pinhole number that is none, with an escape), same-id (one number for every
port), unreadable (a firewall status that is no boolean), huge (a 1 MiB answer to AddPinhole),
slow (AddPinhole never answered). With --pinholes and --http-port but no --upnp, only the IPv6
firewall control is served (over IPv6, at that port), beside a real router's IPv4 side."""
import argparse
import http.server
import socket
import socketserver
import struct
import threading
import time
import xml.etree.ElementTree as ElementTree

SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:2"
FIREWALL = "urn:schemas-upnp-org:service:WANIPv6FirewallControl:1"
SOAP = "http://schemas.xmlsoap.org/soap/envelope/"
lock = threading.Lock()


def say(line):
    with lock:
        print(line, flush=True)


def description(port, pinholes=False):
    firewall = ("<service><serviceType>%s</serviceType><controlURL>/ctl/IP6FCtl</controlURL></service>" % FIREWALL
                if pinholes else "")
    return ("""<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:2</deviceType><deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:2</deviceType><deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:2</deviceType><serviceList><service>
<serviceType>%s</serviceType><controlURL>/ctl/IPConn</controlURL></service>%s</serviceList>
</device></deviceList></device></deviceList></device></root>""" % (SERVICE, firewall)).encode()


class State:
    last_internal = 0
    pinhole = 0


def make_handler(args):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            say("GET " + self.path)
            if args.upnp == "huge":
                size = 300 * 1024 * 1024
                self.send_response(200)
                self.send_header("Content-Length", str(size))
                self.end_headers()
                block = b" " * 65536
                try:
                    for _ in range(size // len(block)):
                        self.wfile.write(block)
                except OSError:
                    say("description cut off")
                return
            body = description(self.server.server_address[1], args.pinholes != "none")
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if args.upnp == "slow":
                try:
                    for byte in body:
                        self.wfile.write(bytes([byte]))
                        self.wfile.flush()
                        time.sleep(4)
                except OSError:
                    say("description cut off")
                return
            self.wfile.write(body)

        def answer(self, action, arguments=(), fault=None, service=SERVICE):
            if fault:
                code, text = fault
                inner = ("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                         "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>%d</errorCode>"
                         "<errorDescription>%s</errorDescription></UPnPError></detail></s:Fault>" % (code, text))
                status = 500
            else:
                inner = "<u:%sResponse xmlns:u=\"%s\">%s</u:%sResponse>" % (
                    action, service, "".join("<%s>%s</%s>" % (k, v, k) for k, v in arguments), action)
                status = 200
            body = ("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"%s\"><s:Body>%s</s:Body></s:Envelope>"
                    % (SOAP, inner)).encode("utf-8", "surrogateescape")
            self.send_response(status)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            request = ElementTree.fromstring(self.rfile.read(length))
            call = request.find("{%s}Body" % SOAP)[0]
            action = call.tag.split("}")[-1]
            values = {child.tag: (child.text or "") for child in call}
            if self.path == "/ctl/IP6FCtl":
                return self.firewall(action, values)
            say("SOAP %s %s %s" % (action, values.get("NewInternalPort", ""), values.get("NewExternalPort", "")))
            client = self.client_address[0]
            if action == "GetExternalIPAddress":
                return self.answer(action, [("NewExternalIPAddress", args.address)])
            if args.upnp == "refuse" and action in ("AddPortMapping", "AddAnyPortMapping"):
                # An 8-bit terminal escape (CSI) and a direction control: both are valid in XML.
                return self.answer(action, fault=(606, "Action \u009b2J not \u202e authorized"))
            if action in ("AddPortMapping", "AddAnyPortMapping"):
                State.last_internal = int(values["NewInternalPort"])
                if args.upnp == "one-port":
                    if action == "AddPortMapping":
                        return self.answer(action, fault=(718, "ConflictInMappingEntry"))
                    return self.answer(action, [("NewReservedPort", "22")])
                return self.answer(action, [("NewReservedPort", values["NewExternalPort"])] if action == "AddAnyPortMapping" else [])
            if action == "GetSpecificPortMappingEntry":
                internal_client = "192.168.77.99" if args.upnp == "other-host" else client
                internal_port = State.last_internal if args.upnp == "one-port" else int(values["NewExternalPort"])
                return self.answer(action, [("NewInternalPort", str(internal_port)),
                                            ("NewInternalClient", internal_client), ("NewEnabled", "1"),
                                            ("NewPortMappingDescription", "x"), ("NewLeaseDuration", "3600")])
            if action == "DeletePortMapping":
                return self.answer(action)
            return self.answer(action, fault=(401, "Invalid Action"))

        def firewall(self, action, values):
            say("PINHOLE %s %s %s %s" % (action, self.client_address[0], values.get("InternalClient", ""),
                                         values.get("InternalPort", values.get("UniqueID", ""))))
            mode = args.pinholes
            answer = lambda arguments=(), fault=None: self.answer(action, arguments, fault, FIREWALL)
            if action == "GetFirewallStatus":
                enabled = {"firewall-off": "0", "unreadable": "maybe"}.get(mode, "1")
                allowed = "0" if mode == "not-allowed" else "1"
                return answer([("FirewallEnabled", enabled), ("InboundPinholeAllowed", allowed)])
            if action == "AddPinhole":
                if mode == "refuse":
                    return answer(fault=(606, "Action \u009b2J not \u202e authorized"))
                if mode == "slow":
                    time.sleep(120)
                    return None
                if mode == "huge":
                    self.send_response(200)
                    self.send_header("Content-Length", str(1 << 20))
                    self.end_headers()
                    try:
                        self.wfile.write(b" " * (1 << 20))
                    except OSError:
                        say("answer cut off")
                    return None
                with lock:
                    State.pinhole += 1
                    number = {"bad-id": "1\u009b2J", "same-id": "7"}.get(mode, str(State.pinhole))
                return answer([("UniqueID", number)])
            if action in ("UpdatePinhole", "DeletePinhole"):
                return answer()
            return answer(fault=(401, "Invalid Action"))

    return Handler


class Ipv6Server(socketserver.ThreadingTCPServer):
    """The control requests over IPv6, on the same port as over IPv4."""
    address_family = socket.AF_INET6
    daemon_threads = True

    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        super().server_bind()


def ssdp_socket(address):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", 1900))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton("239.255.255.250") + socket.inet_aton(address))
    return s


def serve_ssdp(s, address, http_port):
    while True:
        data, sender = s.recvfrom(2048)
        if not data.startswith(b"M-SEARCH"):
            continue
        target = "urn:schemas-upnp-org:device:InternetGatewayDevice:2"
        say("SSDP search")
        s.sendto(("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: %s\r\nUSN: uuid:fake::%s\r\nEXT:\r\n"
                  "LOCATION: http://%s:%d/rootDesc.xml\r\n\r\n" % (target, target, address, http_port)).encode(), sender)


def serve_natpmp(s, args):
    start = time.monotonic()
    while True:
        data, sender = s.recvfrom(64)
        if len(data) < 2 or data[0] != 0:
            continue
        epoch = int(time.monotonic() - start)
        if data[1] == 0:
            say("NATPMP address")
            public = socket.inet_aton(args.address) if args.address.count(".") == 3 else b"\x0a\x00\x00\x01"
            s.sendto(struct.pack("!BBHI", 0, 128, 0, epoch) + public, sender)
        elif data[1] in (1, 2) and len(data) >= 12:
            _, op, _, private, public, lifetime = struct.unpack("!BBHHHI", data[:12])
            say("NATPMP map %d %d" % (private, lifetime))
            if args.natpmp == "silent":
                continue
            if lifetime:
                if args.natpmp == "one-port":
                    public = 22
                elif args.natpmp == "short-lease":
                    lifetime = 1
            s.sendto(struct.pack("!BBHIHHI", 0, 128 + op, 0, epoch, private, public, lifetime), sender)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("lan")
    parser.add_argument("--upnp", default="none")
    parser.add_argument("--natpmp", default="none")
    parser.add_argument("--address", default="100.128.0.1")
    parser.add_argument("--pinholes", default="none")
    # Without --upnp: the port of the IPv6 firewall control (beside a real router on IPv4).
    parser.add_argument("--http-port", type=int, default=0)
    args = parser.parse_args()
    args.address = args.address.encode().decode("unicode_escape")
    # Every socket is bound before "ready"; the threads only serve them.
    if args.upnp != "none":
        server = socketserver.ThreadingTCPServer((args.lan, 0), make_handler(args))
        server.daemon_threads = True
        search = ssdp_socket(args.lan)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        if args.pinholes != "none":
            server6 = Ipv6Server(("::", server.server_address[1]), make_handler(args))
            threading.Thread(target=server6.serve_forever, daemon=True).start()
        threading.Thread(target=serve_ssdp, args=(search, args.lan, server.server_address[1]), daemon=True).start()
    if args.upnp == "none" and args.pinholes != "none":
        server6 = Ipv6Server(("::", args.http_port), make_handler(args))
        threading.Thread(target=server6.serve_forever, daemon=True).start()
    if args.natpmp != "none":
        natpmp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        natpmp.bind((args.lan, 5351))
        threading.Thread(target=serve_natpmp, args=(natpmp, args), daemon=True).start()
    say("ready")
    threading.Event().wait()


if __name__ == "__main__":
    main()
