"""Stock pyftpdlib's TLS handler, TLS required on control and data connections, on one or more
addresses, each with a certificate of its own (started by fixture.py)."""

import argparse
import logging
import os

from pyftpdlib import ioloop
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer

from pyftpdlib_server import fix_pyftpdlib


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--listen", action="append", required=True, help="host:port:certificate.pem")
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--passive", required=True, help="first-last")
    a = p.parse_args()
    password = os.environ["KELVOR_FTP_PASSWORD"]  # never on the command line
    first, last = (int(x) for x in a.passive.split("-"))
    auth = DummyAuthorizer()
    auth.add_user(a.user, password, a.root, perm="elr")
    logging.basicConfig(level=logging.DEBUG, format="%(asctime)s %(message)s")
    fix_pyftpdlib()
    loop = ioloop.IOLoop()
    for listen in a.listen:
        host, port, pem = listen.split(":", 2)
        # A class per certificate: the handler keeps its SSL context on the class.
        handler = type("Handler", (TLS_FTPHandler,), dict(
            certfile=pem, keyfile=pem, ssl_context=None, tls_control_required=True,
            tls_data_required=True, authorizer=auth, passive_ports=range(first, last + 1),
            use_gmt_times=True, banner="pyftpdlib TLS test server ready."))
        server = FTPServer((host, int(port)), handler, ioloop=loop)
        server.max_cons = 256
    loop.loop()


if __name__ == "__main__":
    main()
