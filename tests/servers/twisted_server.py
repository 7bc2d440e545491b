"""Runs Twisted's FTP server (twisted.protocols.ftp) on one address as a read-only test server
(started by fixture.py).

Its data connections are tied to its own address: passive ports listen on it alone, and an
active (PORT) connection leaves from it, as a client that checks where data comes from expects
(by default Twisted would listen on every address and connect from 127.0.0.1).
"""

import argparse
import os

from twisted.cred.checkers import InMemoryUsernamePasswordDatabaseDontUse
from twisted.cred.portal import Portal
from twisted.internet import reactor
from twisted.protocols import ftp
from twisted.python import filepath, log
from zope.interface import implementer
from twisted.cred.portal import IRealm


@implementer(IRealm)
class TreeRealm:
    """Every login sees the served tree, read-only."""

    def __init__(self, root):
        self.root = filepath.FilePath(root)

    def requestAvatar(self, avatarId, mind, *interfaces):
        for iface in interfaces:
            if iface is ftp.IFTPShell:
                return ftp.IFTPShell, ftp.FTPAnonymousShell(self.root), lambda: None
        raise NotImplementedError("only FTP shells")


def protocol_on(host):
    class BoundFTP(ftp.FTP):
        # Commands as UTF-8, as the names it lists are (Twisted 22 reads them as Latin-1, so
        # that a directory with a Japanese name could be listed but never entered).
        _encoding = "utf-8"

        def listenFactory(self, port, factory):
            return reactor.listenTCP(port, factory, interface=host)

        def ftp_PORT(self, address):
            # As ftp.FTP.ftp_PORT, the connection leaving from this server's address.
            addr = tuple(map(int, address.split(",")))
            ip = "%d.%d.%d.%d" % tuple(addr[:4])
            port = addr[4] << 8 | addr[5]
            if self.dtpFactory is not None:
                self.cleanupDTP()
            self.dtpFactory = ftp.DTPFactory(pi=self, peerHost=self.transport.getPeer().host)
            self.dtpFactory.setTimeout(self.dtpTimeout)
            self.dtpPort = reactor.connectTCP(ip, port, self.dtpFactory, bindAddress=(host, 0))

            def connected(ignored):
                return ftp.ENTERING_PORT_MODE

            def failed(err):
                err.trap(ftp.PortConnectionError)
                return ftp.CANT_OPEN_DATA_CNX

            return self.dtpFactory.deferred.addCallbacks(connected, failed)

    return BoundFTP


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

    checker = InMemoryUsernamePasswordDatabaseDontUse()
    checker.addUser(a.user, password)
    factory = ftp.FTPFactory(Portal(TreeRealm(a.root), [checker]))
    factory.protocol = protocol_on(a.host)
    factory.allowAnonymous = False
    factory.passivePortRange = range(first, last + 1)
    factory.welcomeMessage = "Twisted test server ready."
    factory.connectionLimit = 256
    log.startLogging(open(os.devnull, "w"), setStdout=False)
    reactor.listenTCP(a.port, factory, interface=a.host)
    print("twisted_server: serving %s on %s:%d" % (a.root, a.host, a.port), flush=True)
    reactor.run()


if __name__ == "__main__":
    main()
