#!/usr/bin/python3
"""Stock pyftpdlib, read-only, that waits a set time before each reply it sends: a slow server
for bench/net_bench. One thread per control connection, so a connection's wait holds up that
connection alone; commands on one connection are still answered one after the other.

usage: delayed_ftp.py --host ADDRESS --port PORT --root DIR --user NAME --passive FIRST-LAST
                      --delay-ms MS
The password comes from KELVOR_FTP_PASSWORD. Every command and reply is logged (DEBUG) on
standard error, as tests/servers/pyftpdlib_server.py logs them.
"""

import argparse
import logging
import os
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import logger
from pyftpdlib.servers import ThreadedFTPServer

from pyftpdlib_server import fix_pyftpdlib


class DelayedHandler(FTPHandler):
    reply_delay = 0.0

    def respond(self, resp, logfun=logger.debug):
        # Multi-line replies push their first lines before this: the reply still ends late.
        time.sleep(self.reply_delay)
        FTPHandler.respond(self, resp, logfun)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--passive", required=True, help="first-last")
    p.add_argument("--delay-ms", type=float, required=True)
    a = p.parse_args()
    password = os.environ["KELVOR_FTP_PASSWORD"]  # never on the command line
    first, last = (int(x) for x in a.passive.split("-"))
    auth = DummyAuthorizer()
    auth.add_user(a.user, password, a.root, perm="elr")
    handler = DelayedHandler
    handler.reply_delay = a.delay_ms / 1000.0
    handler.authorizer = auth
    handler.passive_ports = range(first, last + 1)
    handler.use_gmt_times = True
    handler.banner = "pyftpdlib, %g ms before each reply." % a.delay_ms
    logging.basicConfig(level=logging.DEBUG, format="%(asctime)s %(message)s")
    fix_pyftpdlib()
    server = ThreadedFTPServer((a.host, a.port), handler)
    server.max_cons = 256
    server.serve_forever()


if __name__ == "__main__":
    main()
