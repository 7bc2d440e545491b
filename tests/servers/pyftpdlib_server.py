"""Runs stock pyftpdlib on one address as a read-only test server (started by fixture.py)."""

import argparse
import logging
import os

from pyftpdlib import ioloop
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def _del_channel(self, map=None):
    # pyftpdlib 1.5.7 unregisters by fd number alone: a closed channel whose number the kernel
    # already gave to a new socket took that socket's registration with it, and the new data
    # connection never saw an event (its listing hung until the client timed out). Only the
    # channel that owns the number may unregister it.
    if self._fileno is not None and self.ioloop.socket_map.get(self._fileno) is self:
        self.ioloop.unregister(self._fileno)


def fix_pyftpdlib():
    ioloop.AsyncChat.del_channel = _del_channel


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--passive", required=True, help="first-last")
    a = p.parse_args()
    # From the environment, so that it never shows in a process listing.
    password = os.environ["KELVOR_FTP_PASSWORD"]
    first, last = (int(x) for x in a.passive.split("-"))

    auth = DummyAuthorizer()
    auth.add_user(a.user, password, a.root, perm="elr")
    handler = FTPHandler
    handler.authorizer = auth
    handler.passive_ports = range(first, last + 1)
    handler.use_gmt_times = True
    handler.banner = "pyftpdlib test server ready."
    # DEBUG logs every command and reply: the round trips per call can be read off it.
    logging.basicConfig(level=logging.DEBUG, format="%(asctime)s %(message)s")
    fix_pyftpdlib()
    server = FTPServer((a.host, a.port), handler)
    server.max_cons = 256
    server.serve_forever()


if __name__ == "__main__":
    main()
