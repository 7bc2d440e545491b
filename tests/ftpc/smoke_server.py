"""pyftpdlib on a loopback address and a free port, for the FTP client's and its adapter's tests.

Prints "PORT <n>" once it listens, then serves ROOT to user "user", password "pass", until killed.
--no-mlsd takes MLST/MLSD away, so that clients fall back to LIST.
ROOT's directory "long" lists three more files than it holds, named with 259, 260 and 5000 'L's
(longer than local file systems allow), each with a.txt's size and time.
"""

import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

LONG_NAMES = ("L" * 259, "L" * 260, "L" * 5000)


class LongNamesFS(AbstractedFS):
    def listdir(self, path):
        names = super().listdir(path)
        if os.path.basename(path) == "long":
            names += list(LONG_NAMES)
        return names

    def stat(self, path):
        if os.path.basename(path) in LONG_NAMES:
            return os.stat(os.path.join(self.root, "a.txt"))
        return super().stat(path)

    def lstat(self, path):
        if os.path.basename(path) in LONG_NAMES:
            return os.stat(os.path.join(self.root, "a.txt"))
        return super().lstat(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--no-mlsd", action="store_true")
    args = parser.parse_args()
    logging.basicConfig(level=logging.WARNING)

    authorizer = DummyAuthorizer()
    authorizer.add_user("user", "pass", args.root, perm="elr")
    handler = type("Handler", (FTPHandler,), {})
    handler.authorizer = authorizer
    handler.abstracted_fs = LongNamesFS
    handler.auth_failed_timeout = 0  # a refused login answers at once
    if args.no_mlsd:
        handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items()
                              if k not in ("MLSD", "MLST")}
    # The default async server stalls with several clients at once (pyftpdlib 1.5.7 on
    # Python 3.11); the threaded one does not.
    server = ThreadedFTPServer((args.host, 0), handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
