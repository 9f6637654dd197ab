"""pyftpdlib serving one folder to one user, as the benchmark starts it."""

import argparse
import socket

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--folder", required=True)
    p.add_argument("--passive", required=True, help="FIRST-LAST")
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    a = p.parse_args()
    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.folder, perm="elradfmwMT")
    first, last = (int(x) for x in a.passive.split("-"))
    FTPHandler.authorizer = authorizer
    FTPHandler.passive_ports = range(first, last + 1)
    FTPHandler.masquerade_address = "127.0.0.1"
    FTPHandler.banner = "pyftpdlib ready."
    # The same listen queue as the system's limit, as Brindle's; room for the crowd figures.
    server = FTPServer(("127.0.0.1", a.port), FTPHandler, backlog=socket.SOMAXCONN)
    server.max_cons = 30000
    server.max_cons_per_ip = 0
    server.serve_forever()


if __name__ == "__main__":
    main()
