"""An FTPS server (implicit TLS) on 127.0.0.1 whose listings' data connections end in the ways
servers end them, for the FTP client's TLS tests. Python's ssl module alone, no FTP library:
each step is in plain view.

Prints "PORT <n>" once it listens, then serves until killed. Its certificate (tests/servers/
certs.py) is made in --certs, whose ca.pem the clients trust. Any password; the user name picks
how each listing's data connection ends:
  notify226     close_notify, then 226
  unsaid226     the whole listing, the connection closed without close_notify, then 226
  unsaidhalf226 the connection closed without close_notify mid-line, then 226
  unsaiddrop    the whole listing, the connection closed without close_notify, then the control
                connection closed without a reply
  reset226      the whole listing, the connection reset, then 226
Every listing is LISTING, whatever the directory.
"""

import argparse
import os
import socket
import socketserver
import ssl
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers"))
import certs  # noqa: E402

MODES = ("notify226", "unsaid226", "unsaidhalf226", "unsaiddrop", "reset226")
LISTING = (b"-rw-r--r-- 1 u g 5 Jan 05  2021 a.txt\r\n"
           b"-rw-r--r-- 1 u g 7 Jan 05  2021 b.txt\r\n"
           b"drwxr-xr-x 2 u g 4096 Jan 05  2021 sub\r\n")
FEATURES = b"211-Features:\r\n EPSV\r\n PBSZ\r\n PROT\r\n211 End\r\n"


class Session(socketserver.StreamRequestHandler):
    def setup(self):
        self.request = self.server.context.wrap_socket(self.request, server_side=True)
        self.request.settimeout(60)
        socketserver.StreamRequestHandler.setup(self)

    def reply(self, text):
        self.wfile.write(text.encode() + b"\r\n")
        self.wfile.flush()

    def handle(self):
        self.mode = None
        self.listener = None
        self.reply("220 TLS fault server ready.")
        for raw in self.rfile:
            line = raw.decode("latin-1").rstrip("\r\n")
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "USER":
                self.mode = arg if arg in MODES else None
                self.reply("331 Password, please." if self.mode else "530 Unknown user.")
            elif verb == "PASS":
                self.reply("230 Logged in." if self.mode else "530 Not logged in.")
            elif verb == "FEAT":
                self.wfile.write(FEATURES)
                self.wfile.flush()
            elif verb in ("PBSZ", "PROT", "TYPE", "NOOP"):
                self.reply("200 OK.")
            elif verb == "PWD":
                self.reply('257 "/" is the current directory.')
            elif verb == "CWD":
                self.reply("250 OK.")
            elif verb == "EPSV":
                if self.listener:
                    self.listener.close()
                self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                self.listener.bind(("127.0.0.1", 0))
                self.listener.listen(1)
                self.reply("229 Entering Extended Passive Mode (|||%d|)"
                           % self.listener.getsockname()[1])
            elif verb in ("LIST", "MLSD") and self.listener:
                if not self.listing():
                    return
            elif verb == "QUIT":
                self.reply("221 Bye.")
                return
            else:
                self.reply("502 Not implemented.")

    def listing(self):
        """One listing, ended as the mode says; False when the control connection is to close."""
        self.reply("150 Here comes the listing.")
        raw, _ = self.listener.accept()
        self.listener.close()
        self.listener = None
        raw.settimeout(60)
        data = self.server.context.wrap_socket(raw, server_side=True)
        if self.mode == "unsaidhalf226":
            data.sendall(LISTING[:-5])
        else:
            data.sendall(LISTING)
        if self.mode == "notify226":
            data.unwrap().close()
        elif self.mode == "reset226":
            data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            data.close()
        else:
            data.close()  # Python sends no close_notify without unwrap()
        if self.mode == "unsaiddrop":
            return False
        self.reply("226 Transfer complete.")
        return True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--certs", required=True, help="a folder for the certificates")
    a = p.parse_args()
    certs.make(a.certs, ["127.0.0.1"], "127.0.0.1", "127.0.0.1", "127.0.0.1")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    pem = os.path.join(a.certs, "good.pem")
    context.load_cert_chain(pem, pem)
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Session)
    server.daemon_threads = True
    server.context = context
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
