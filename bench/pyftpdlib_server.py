"""pyftpdlib serving one folder to one user, as the benchmark starts it."""

import argparse
import socket

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--folder", required=True)
    p.add_argument("--passive", required=True, help="FIRST-LAST")
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--tls-cert", help="offer explicit FTP over TLS with this certificate (needs pyOpenSSL)")
    p.add_argument("--tls-key")
    a = p.parse_args()
    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.folder, perm="elradfmwMT")
    first, last = (int(x) for x in a.passive.split("-"))
    handler = FTPHandler
    if a.tls_cert:
        handler = TLS_FTPHandler
        handler.certfile, handler.keyfile = a.tls_cert, a.tls_key
        handler.tls_control_required = handler.tls_data_required = False
    handler.authorizer = authorizer
    handler.passive_ports = range(first, last + 1)
    handler.masquerade_address = "127.0.0.1"
    handler.banner = "pyftpdlib ready."
    # The same listen queue as the system's limit, as Brindle's; room for the crowd figures.
    server = FTPServer(("127.0.0.1", a.port), handler, backlog=socket.SOMAXCONN)
    server.max_cons = 30000
    server.max_cons_per_ip = 0
    server.serve_forever()


if __name__ == "__main__":
    main()
