"""A faulty FTP server for the faults real servers never show, one fault per account name.

pyftpdlib underneath; the name given in USER picks the behaviour, any password is accepted:
  dos          LIST in DOS/IIS style, SYST Windows_NT, no MLST/MLSD
  multiline    multi-line replies for USER, PASS, PWD, CWD and FEAT, inner lines starting
               with digits (the banner is multi-line in every mode, since it comes before USER)
  malformed    PWD without quotes, CWD with a wrong code, "CWD trunc" cut mid-line and dropped,
               PASV/EPSV replies without an address, 999 to the listing commands
  dropmid      a listing stops halfway, mid-line; data and control connections close, no 226
  foreignpasv  EPSV refused; PASV names 10.1.2.3, while the port listens on our own address
  endless      the reply to PWD never ends: bytes without CR LF until the client gives up
  stall        logged in, then never answers again; the connection stays open
  noext        500 to EPSV and EPRT, so clients fall back to PASV and PORT
  slow         listings trickle out one line per 0.2 s (slow/ holds 300 entries)
  stallmid     the listing of a directory named slow stops after half its lines and stalls: the
               data connection stays open, no more bytes, no reply; other listings are whole
  ctlpwd       PWD names "/" followed by control characters, a directory that does not exist
  ctlname      /misc also lists a directory whose name holds control characters (ESC, BEL and
               U+009B); CWD into it fails with a 550 that repeats the name
  manybad      /misc also lists 3000 directories bad0000 to bad2999 that CWD refuses (--many-bad
               sets how many)
  oddlines     no MLST/MLSD; every LIST is ODD_LIST_LINES: entries, and lines that give none
  oddfacts     every MLSD is ODD_MLSD_LINES: entries with facts that cannot be read
  ftp          an anonymous login, refused with a 530 that repeats the password it was given
The FTP client's own faults (CLIENT_FAULTS below) have accounts of their own too.
Any other name fails the login.
"""

import argparse
import logging
import os
import posixpath
import re
import socket
import struct
import sys
import time

import pyftpdlib.handlers as pyftpdlib_handlers
from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

from pyftpdlib_server import fix_pyftpdlib

MODES = ("dos", "multiline", "malformed", "dropmid", "foreignpasv", "endless", "stall",
         "noext", "slow", "stallmid", "ctlpwd", "ctlname", "manybad", "oddlines", "oddfacts")
CONTROL_NAME = "\x1b[31mred\x9b2J\x07"  # ESC, C1's CSI, BEL: a terminal would act on each
CONTROL_PWD = '/\x1b]0;owned\x07\x1b[2J'
MANY_BAD = 3000
LINE_DELAY = 0.2
ENDLESS_CAP = 64 << 20  # a client that never gives up still gets an end
FOREIGN_ADDRESS = "10.1.2.3"

# What the odd modes list, whatever the directory.
ODD_LIST_LINES = [
    b"total 5",
    b"-rw-r--r-- 1 u g 12 Jan 05  2021 good.txt",
    b"this line has no form",
    b"-rw-r--r-- 1 u g 3 Jan 05  2021 a/b",
    b"-rw-r--r-- 1 u g 3 Jan 05  2021 " + b"L" * 10500,
    b"-rw-r--r-- 1 u g 4 Jan 05  2021 tab\there",
    # VMS writes a long name alone on its line, its facts on the next
    b"A_VERY_LONG_FILE_NAME_FOR_VMS.TXT;1",
    b"                     12/15      1-JAN-2020 10:00:00  [USER]  (RWED,RWED,RE,)",
    b"LONELY.TXT;2",
]
ODD_MLSD_LINES = [
    b"type=cdir;modify=20210105000000; /",
    b"type=file;size=-1;modify=20210105000000; negative.txt",
    b"type=file;size=5;modify=bogus; undated.txt",
    b"type=file;size=7;modify=20210105000000; fine.txt",
    b"no facts here",
]

BANNER = [
    "220-Scripted test server: a multi-line banner",
    "220-123 inner line that starts with digits",
    "2200 neither the end: four digits",
    " 220 nor this: indented",
    "220 ready.",
]

MULTILINE_INNER = [
    "{c}-multi-line reply follows",
    "123 inner line that starts with digits",
    "{c}0 not the end: four digits",
    " {c} not the end: indented",
    "{c}-still inside",
]


class AnyPassword(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        if username == "ftp":
            raise AuthenticationFailed("Got password: %s" % password)
        if username not in MODES and username not in CLIENT_FAULTS:
            raise AuthenticationFailed("Authentication failed.")


class EndlessProducer(object):
    def __init__(self, head):
        self.head = head
        self.sent = 0

    def more(self):
        if self.head:
            chunk, self.head = self.head, b""
        elif self.sent < ENDLESS_CAP:
            chunk = b"x" * 65536
        else:
            return b""
        self.sent += len(chunk)
        return chunk


def dos_line(name, st):
    t = time.gmtime(st.st_mtime)
    stamp = time.strftime("%m-%d-%y  %I:%M%p", t)
    if os.path.isdir(name):
        return "%s       <DIR>          %s\r\n" % (stamp, os.path.basename(name))
    return "%s %20d %s\r\n" % (stamp, st.st_size, os.path.basename(name))


class ScriptedHandler(FTPHandler):
    mode = None
    trickle = None  # listing lines waiting for their data connection
    timeout = 600
    banner = ""

    def handle(self):
        self.on_connect()
        for line in BANNER:
            self.push(line + "\r\n")
        self.logline("-> multi-line banner")

    def pre_process_command(self, line, cmd, arg):
        if getattr(self, "stalled", False):
            self.logline("<- %s (stalled: no reply)" % line.split(" ")[0])
            return
        if self.mode == "stall" and self.authenticated:
            self.logline("<- %s (stalled: no reply)" % line.split(" ")[0])
            return
        self.current_cmd = cmd
        if self.mode == "malformed" and cmd == "CWD" and arg == "trunc":
            self.logline("<- %s (reply cut mid-line, connection dropped)" % line)
            self.push("250 Directory chan")
            self.close_when_done()
            return
        FTPHandler.pre_process_command(self, line, cmd, arg)

    def respond(self, resp, logfun=logging.debug):
        code = resp[:3]
        if self.mode == "multiline" and getattr(self, "current_cmd", None) in (
                "USER", "PASS", "PWD", "CWD", "FEAT") and code.isdigit():
            for line in MULTILINE_INNER:
                self.push(line.format(c=code) + "\r\n")
        FTPHandler.respond(self, resp, logfun)

    # --- login picks the mode

    def ftp_USER(self, line):
        self.mode = line if line in MODES else None
        if self.mode == "foreignpasv":
            self.masquerade_address = FOREIGN_ADDRESS
        FTPHandler.ftp_USER(self, line)

    # --- replies that depend on the mode

    def ftp_SYST(self, line):
        if self.mode == "dos":
            self.respond("215 Windows_NT")
        else:
            FTPHandler.ftp_SYST(self, line)

    def ftp_FEAT(self, line):
        if self.mode in ("dos", "oddlines"):
            self.push("211-Extended features supported:\r\n EPRT\r\n EPSV\r\n SIZE\r\n UTF8\r\n")
            self.respond("211 END")
        else:
            FTPHandler.ftp_FEAT(self, line)

    def ftp_PWD(self, line):
        if self.mode == "malformed":
            self.respond("257 no quotes here")
        elif self.mode == "ctlpwd":
            self.respond('257 "%s" is the current directory.' % CONTROL_PWD)
        elif self.mode == "endless":
            self.logline("-> endless reply")
            self.push_with_producer(EndlessProducer(b'257 "/'))
        else:
            FTPHandler.ftp_PWD(self, line)

    def ftp_CWD(self, path):
        if self.mode == "malformed":
            self.respond("331 wrong code for CWD")
        elif self.mode in ("ctlname", "ctlpwd") and "\x1b" in path:
            self.respond("550 %s: no such directory." % self.fs.fs2ftp(path))
        elif self.mode == "manybad" and re.match(r"bad\d{4,}$", os.path.basename(path)):
            self.respond("550 No such directory.")
        else:
            return FTPHandler.ftp_CWD(self, path)

    def ftp_PASV(self, line):
        if self.mode == "malformed":
            self.respond("227 Entering Passive Mode (garbage)")
        else:
            FTPHandler.ftp_PASV(self, line)

    def ftp_EPSV(self, line):
        if self.mode == "malformed":
            self.respond("229 Entering Extended Passive Mode (|||)")
        elif self.mode in ("foreignpasv", "noext"):
            self.respond("500 EPSV not understood.")
        else:
            FTPHandler.ftp_EPSV(self, line)

    def ftp_EPRT(self, line):
        if self.mode == "noext":
            self.respond("500 EPRT not understood.")
        else:
            FTPHandler.ftp_EPRT(self, line)

    def ftp_MLST(self, path):
        if self.mode in ("dos", "oddlines"):
            self.respond("500 'MLST': command not understood.")
        else:
            return FTPHandler.ftp_MLST(self, path)

    def ftp_LIST(self, path):
        if self.mode == "malformed":
            return self.respond("999 what?")
        if self.mode == "dos":
            return self.listing(path, lambda d, names: [
                dos_line(os.path.join(d, n), self.fs.lstat(os.path.join(d, n))).encode("utf8")
                for n in names])
        if self.mode in ("dropmid", "slow", "stallmid", "ctlname", "manybad"):
            return self.listing(path, lambda d, names: list(self.fs.format_list(d, names)))
        if self.mode == "oddlines":
            return self.listing(path, lambda d, names: [b"\r\n".join(ODD_LIST_LINES)])
        return FTPHandler.ftp_LIST(self, path)

    def ftp_MLSD(self, path):
        if self.mode == "malformed":
            return self.respond("999 what?")
        if self.mode in ("dos", "oddlines"):
            return self.respond("500 'MLSD': command not understood.")
        if self.mode == "oddfacts":
            return self.listing(path, lambda d, names: [b"\r\n".join(ODD_MLSD_LINES)])
        if self.mode in ("dropmid", "slow", "stallmid", "ctlname", "manybad"):
            perms = self.authorizer.get_perms(self.username)
            return self.listing(path, lambda d, names: list(
                self.fs.format_mlsx(d, names, perms, self._current_facts)))
        return FTPHandler.ftp_MLSD(self, path)

    def ftp_NLST(self, path):
        if self.mode == "malformed":
            return self.respond("999 what?")
        if self.mode in ("dropmid", "slow", "stallmid", "ctlname", "manybad"):
            return self.listing(path, lambda d, names: [
                (n + "\r\n").encode("utf8") for n in names])
        return FTPHandler.ftp_NLST(self, path)

    # --- listings sent by hand: a line at a time (slow), cut short (dropmid, stallmid), with an
    # extra entries (ctlname, manybad)

    def listing(self, path, format_lines):
        try:
            names = sorted(self.fs.listdir(path))
            chunks = format_lines(path, names)
        except OSError as err:
            return self.respond("550 %s." % err.strerror)
        lines = [l + b"\r\n" for l in b"".join(chunks).split(b"\r\n") if l]
        self.listing_path = self.fs.fs2ftp(path)
        if self.mode == "ctlname" and self.listing_path == "/misc":
            lines += [self.renamed(l, b"sub", CONTROL_NAME.encode("utf8"))
                      for l in lines if l.endswith(b" sub\r\n")]
        if self.listing_path == "/misc" and (self.mode == "manybad" or
                                             getattr(self, "fault", None) == "queuedbad"):
            lines += [self.renamed(l, b"sub", b"bad%04d" % i)
                      for l in lines if l.endswith(b" sub\r\n") for i in range(MANY_BAD)]
        if self.data_channel is not None:
            self.respond("125 Data connection already open. Transfer starting.")
            self.start_trickle(lines)
        else:
            self.respond("150 File status okay. About to open data connection.")
            self.trickle = lines
        return path

    @staticmethod
    def renamed(line, old, new):
        # the same kind of entry under another name (and without the old one's unique fact)
        line = re.sub(rb"unique=[^;]*;", b"", line)
        return line[:-len(old) - 2] + new + b"\r\n"

    def _on_dtp_connection(self):
        if self.trickle is None:
            return FTPHandler._on_dtp_connection(self)
        if self._dtp_acceptor is not None:
            self._dtp_acceptor.close()
            self._dtp_acceptor = None
        if self._idler is not None and not self._idler.cancelled:
            self._idler.cancel()
        lines, self.trickle = self.trickle, None
        self.start_trickle(lines)

    def start_trickle(self, lines):
        dc = self.data_channel
        dc.cmd = "LIST"
        if self.mode == "dropmid":
            half = max(1, len(lines) // 2)
            dc.push(b"".join(lines[:half]) + lines[min(half, len(lines) - 1)][:7])
            self.ioloop.call_later(0.3, self.drop, dc, _errback=self.handle_error)
        elif self.mode == "slow":
            self.send_line(dc, lines, 0)
        elif self.mode == "stallmid" and posixpath.basename(self.listing_path) == "slow":
            self.logline("-> stalling the listing of %s after half its lines" % self.listing_path)
            dc.push(b"".join(lines[:max(1, len(lines) // 2)]))
        else:
            dc.push(b"".join(lines))
            dc.close_when_done()

    def send_line(self, dc, lines, i):
        if dc is not self.data_channel or self._closed:
            return  # the client closed or aborted
        if i == len(lines):
            dc.close_when_done()
            return
        dc.push(lines[i])
        self.ioloop.call_later(LINE_DELAY, self.send_line, dc, lines, i + 1,
                               _errback=self.handle_error)

    def drop(self, dc):
        self.logline("-> dropping data and control connections mid-listing")
        if dc is self.data_channel:
            dc.close()
        self.close()


# ---- The FTP client's faults (tests/ftp_layer/scripted_server_test.cpp): a listing that fails
# in each way sockets allow, replies out of step, waits that stall. A block of its own: these
# modes change nothing of the ones above.

CLIENT_FAULTS = {
    "list450": "MLSD/LIST refused at once with 450",
    "list426": "half a listing, the data connection closed, then 426",
    "list451": "half a listing, the data connection closed, then 451",
    "list426open": "half a listing, then 426 while the data connection stays open",
    "datastall": "half a listing, then silence on both connections",
    "datareset226": "half a listing, the data connection reset, then 226",
    "datareset426": "half a listing, the data connection reset, then 426",
    "trickle": "listings sent one byte a second",
    "badepsv": "EPSV names port 0, PASV port 0",
    "connectstall": "EPSV and PASV name a port whose backlog is full: connects stall",
    "noconnect": "PORT/EPRT accepted, but the server never connects: 150, then silence",
    "accept425": "as noconnect, and 425 after 0.3 s instead of a connection",
    "accept451": "as noconnect, and 451 after 0.3 s",
    "accept550": "as noconnect, and 550 after 0.3 s",
    "dropcwd": "CWD to a directory named docs: the control connection closes, no reply",
    "cwd150": "CWD answered with 150 only",
    "cwd226": "CWD answered with 226 only",
    "cwdstall": "CWD never answered; the connection stays open",
    "late226": "each 226 comes with a second reply in the same write",
    "late226later": "each 226 is followed by a second reply 0.3 s later",
    "controls": "CWD's reply carries terminal controls: ESC, BEL, C1's CSI",
    # Commands that come while a listing is under way wait until it ends, as on vsftpd and
    # pure-ftpd (pyftpdlib itself runs them at once): clients may send them ahead.
    "queued": "commands held while a listing is under way",
    "queueddrop": "as queued; CWD to a directory named docs closes the control connection",
    "queuedslow": "as queued; the listing of a directory named slow trickles a line per 0.2 s",
    "queuedbad": "as queued; /misc also lists manybad's refused directories, CWD refuses them",
    # Listings by STAT over the control connection (LIST only, as vsftpd): /pub lists a file
    # named .dot too, so that a STAT proof can be made there.
    "statok": "STAT path lists what LIST lists",
    "statforge": "as statok; /pub/docs holds a name whose CR LF forge STAT's end and a NOOP's 200, "
                 "/misc one that forges STAT's end and the start of another reply",
    "statdiffers": "as statok, but STAT leaves out a listing's last entry",
    "statstall": "as statok; STAT of /pub/docs is never answered",
    "statdrop": "as statok; STAT of /pub/docs closes the control connection",
    "statrecursive": "as statok in pure-ftpd's words, STAT -R giving each subdirectory's lines under "
                     "a heading of its path; /misc's adds a heading for a directory it does not hold",
}
QUEUED_FAULTS = ("queued", "queueddrop", "queuedslow", "queuedbad")
STAT_FAULTS = ("statok", "statforge", "statdiffers", "statstall", "statdrop", "statrecursive")
STAT_DOT_LINE = b"-rw-r--r--   1 owner    group           1 Jan 05  2021 .dot"
# A file name holding CR LF: STAT's reply seems to end after "evil", and a NOOP's reply to follow.
STAT_FORGED_LINE = (b"-rw-r--r--   1 owner    group           1 Jan 05  2021 evil\r\n"
                    b"213 End of status.\r\n200 I successfully did nothing'.")
STAT_FORGED_START = (b"-rw-r--r--   1 owner    group           1 Jan 05  2021 evil\r\n"
                     b"213 End of status.\r\n213-Status of \"/misc\":")
HALF_LISTING_FAULTS = ("list426", "list451", "list426open", "datastall", "datareset226",
                       "datareset426", "trickle")
NO_CONNECT_FAULTS = ("noconnect", "accept425", "accept451", "accept550")
FAULT_DELAY = 0.3
EXTRA_REPLY = "226-Text after the reply,\r\n226 that answers nothing.\r\n"
FAULT_REPLIES = {
    "list426": "426 Connection closed; transfer aborted.",
    "list451": "451 Requested action aborted: local error in processing.",
    "list426open": "426 Connection closed; transfer aborted.",
    "datareset226": "226 Transfer complete.",
    "datareset426": "426 Connection closed; transfer aborted.",
    "accept425": "425 Can't open data connection.",
    "accept451": "451 Requested action aborted: local error in processing.",
    "accept550": "550 No data connection for you.",
}


class ClientFaultHandler(ScriptedHandler):
    fault = None
    stall_sockets = None
    held = None  # queued modes: commands that came while a listing was under way

    def listing_under_way(self):
        # a data connection made ahead of its command is no transfer yet
        dc = self.data_channel
        return (self._out_dtp_queue is not None or self._in_dtp_queue is not None or
                self.trickle is not None or (dc is not None and dc.cmd is not None))

    def pre_process_command(self, line, cmd, arg):
        self.stat_recursive = cmd == "STAT" and (arg or "").startswith("-R ")
        if self.stat_recursive:
            arg = arg[3:]
        if self.fault in QUEUED_FAULTS and (self.held or self.listing_under_way()):
            self.logline("<- %s (held until the listing ends)" % line.split(" ")[0])
            self.held.append((line, cmd, arg))
            return
        ScriptedHandler.pre_process_command(self, line, cmd, arg)

    def ftp_FEAT(self, line):
        if self.fault in QUEUED_FAULTS + STAT_FAULTS:  # LIST only, as vsftpd: no link guard's MLST
            self.push("211-Extended features supported:\r\n EPRT\r\n EPSV\r\n SIZE\r\n")
            return self.respond("211 END")
        return ScriptedHandler.ftp_FEAT(self, line)

    def _on_dtp_close(self):
        ScriptedHandler._on_dtp_close(self)
        if self.held:
            self.ioloop.call_later(0, self.release_held, _errback=self.handle_error)

    def release_held(self):
        while self.held and not self._closed and not self.listing_under_way():
            line, cmd, arg = self.held.pop(0)
            ScriptedHandler.pre_process_command(self, line, cmd, arg)

    def ftp_USER(self, line):
        self.fault = line if line in CLIENT_FAULTS else None
        self.held = []
        ScriptedHandler.ftp_USER(self, line)

    def respond(self, resp, logfun=logging.debug):
        if self.fault == "late226" and resp.startswith("226 "):
            self._last_response = resp
            self.push(resp + "\r\n" + EXTRA_REPLY)  # one write: the client reads both at once
            self.logline("-> %s (and a second reply)" % resp)
            return
        ScriptedHandler.respond(self, resp, logfun)
        if self.fault == "late226later" and resp.startswith("226 "):
            self.ioloop.call_later(FAULT_DELAY, self.push, EXTRA_REPLY, _errback=self.handle_error)

    def ftp_CWD(self, path):
        if self.fault in ("dropcwd", "queueddrop") and os.path.basename(path.rstrip("/")) == "docs":
            self.logline("-> CWD docs: dropping the control connection")
            self.close()
            return
        if self.fault == "cwd150":
            return self.respond("150 File status okay; about to open data connection.")
        if self.fault == "cwd226":
            return self.respond("226 Transfer complete.")
        if self.fault == "cwdstall":
            self.stalled = True  # what comes after the CWD gets no reply either
            return self.logline("<- CWD (stalled: no reply)")
        if self.fault == "controls":
            return self.respond("250 Directory \x1b]0;owned\x07\x1b[2J\x9b7m changed.")
        if self.fault == "queuedbad" and re.match(r"bad\d{4,}$", os.path.basename(path)):
            return self.respond("550 No such directory.")
        return ScriptedHandler.ftp_CWD(self, path)

    def ftp_EPSV(self, line):
        if self.fault == "badepsv":
            return self.respond("229 Entering Extended Passive Mode (|||0|)")
        if self.fault == "connectstall":
            return self.respond("229 Entering Extended Passive Mode (|||%d|)" % self.full_port())
        return ScriptedHandler.ftp_EPSV(self, line)

    def ftp_PASV(self, line):
        if self.fault == "badepsv":
            return self.respond("227 Entering Passive Mode (127,0,0,1,0,0)")
        if self.fault == "connectstall":
            host = self.socket.getsockname()[0].replace(".", ",")
            port = self.full_port()
            return self.respond("227 Entering Passive Mode (%s,%d,%d)" % (host, port >> 8, port & 255))
        return ScriptedHandler.ftp_PASV(self, line)

    def full_port(self):
        """A listening port whose accept queue is full: the kernel drops new connections' SYNs."""
        listener = socket.socket(self.socket.family, socket.SOCK_STREAM)
        listener.bind((self.socket.getsockname()[0], 0))
        listener.listen(0)
        port = listener.getsockname()[1]
        self.stall_sockets = [listener]
        for _ in range(2):
            filler = socket.socket(self.socket.family, socket.SOCK_STREAM)
            filler.setblocking(False)
            filler.connect_ex((self.socket.getsockname()[0], port))
            self.stall_sockets.append(filler)
        time.sleep(0.05)  # the fillers' handshakes complete
        return port

    def _make_eport(self, ip, port):
        if self.fault in NO_CONNECT_FAULTS:
            return self.respond("200 Active data connection established.")
        return ScriptedHandler._make_eport(self, ip, port)

    def ftp_MLSD(self, path):
        return self.fault_listing(path) or ScriptedHandler.ftp_MLSD(self, path)

    def ftp_LIST(self, path):
        if self.fault in STAT_FAULTS:
            return self.listing(path, lambda d, names: [b"\r\n".join(self.stat_lines(d))])
        return self.fault_listing(path) or ScriptedHandler.ftp_LIST(self, path)

    def stat_lines(self, path):
        """The lines LIST and STAT give for `path` in the stat modes."""
        names = sorted(self.fs.listdir(path))
        lines = [l for l in b"".join(self.fs.format_list(path, names)).split(b"\r\n") if l]
        where = self.fs.fs2ftp(path)
        if where == "/pub":
            lines.insert(0, STAT_DOT_LINE)
        if where == "/pub/docs" and self.fault == "statforge":
            lines.append(STAT_FORGED_LINE)
        if where == "/misc" and self.fault == "statforge":
            lines.insert(1, STAT_FORGED_START)
        return lines

    def stat_sections(self, path, heading):
        """pure-ftpd's STAT -R after a directory's own lines: for each subdirectory two empty
        lines, "path:", an empty line and its lines, depth first."""
        out = []
        names = sorted(self.fs.listdir(path))
        if heading == "/misc":
            names.insert(0, "ghost")
        for name in names:
            sub = os.path.join(path, name)
            if name == "ghost" or (self.fs.isdir(sub) and not self.fs.islink(sub)):
                out += [b"", b"", ("%s/%s:" % (heading, name)).encode("utf-8"), b""]
                if name == "ghost":
                    out.append(b"-rw-r--r--    1 0          0                   1 Jan  5  2021 boo")
                else:
                    out += self.stat_lines(sub) + self.stat_sections(sub, "%s/%s" % (heading, name))
        return out

    def ftp_STAT(self, path):
        if self.fault not in STAT_FAULTS or not path:
            return ScriptedHandler.ftp_STAT(self, path)
        where = self.fs.fs2ftp(path)
        if where == "/pub/docs" and self.fault == "statstall":
            self.stalled = True
            return self.logline("<- STAT (stalled: no reply)")
        if where == "/pub/docs" and self.fault == "statdrop":
            self.logline("-> STAT /pub/docs: dropping the control connection")
            return self.close()
        if not self.fs.isdir(path):
            return self.respond("550 No such file or directory.")
        lines = self.stat_lines(path)
        if self.fault == "statdiffers":
            lines = lines[:-1]
        if self.fault == "statrecursive":
            if self.stat_recursive:
                lines += self.stat_sections(path, where)
            self.push("213-STAT\r\n")
            pyftpdlib_handlers.asynchat.async_chat.push(self, b"".join(l + b"\r\n" for l in lines))
            return self.respond("213 End.")
        self.push('213-Status of "%s":\r\n' % where)
        pyftpdlib_handlers.asynchat.async_chat.push(self, b"".join(l + b"\r\n" for l in lines))
        self.respond("213 End of status.")

    def fault_listing(self, path):
        """Handles the listing commands of the fault modes; None for the others."""
        if self.fault == "list450":
            self.respond("450 Directory busy, try again later.")
            return path
        if self.fault in NO_CONNECT_FAULTS:
            self.respond("150 File status okay. About to open data connection.")
            reply = FAULT_REPLIES.get(self.fault)
            if reply:
                self.ioloop.call_later(FAULT_DELAY, self.respond, reply, _errback=self.handle_error)
            return path
        if self.fault in HALF_LISTING_FAULTS or self.fault == "queuedbad" or (
                self.fault == "queuedslow" and os.path.basename(path.rstrip("/")) == "slow"):
            return self.listing(path, self.format_lines)
        return None

    def format_lines(self, d, names):
        if self.current_cmd == "LIST":
            return list(self.fs.format_list(d, names))
        perms = self.authorizer.get_perms(self.username)
        return list(self.fs.format_mlsx(d, names, perms, self._current_facts))

    def start_trickle(self, lines):
        if self.fault == "queuedslow":
            dc = self.data_channel
            dc.cmd = "LIST"
            return self.send_line(dc, lines, 0)
        if self.fault not in HALF_LISTING_FAULTS:
            return ScriptedHandler.start_trickle(self, lines)
        dc = self.data_channel
        dc.cmd = "LIST"
        # The client closing the data connection is not the end of a transfer here: no reply.
        dc.handle_close = dc.close
        data = b"".join(lines)
        if self.fault == "trickle":
            return self.trickle_byte(dc, data, 0)
        dc.push(data[:len(data) // 2])
        if self.fault != "datastall":
            self.ioloop.call_later(FAULT_DELAY, self.end_half_listing, dc, _errback=self.handle_error)

    def trickle_byte(self, dc, data, i):
        if dc is not self.data_channel or self._closed:
            return
        if i == len(data):
            dc.close()
            return self.respond("226 Transfer complete.")
        dc.push(data[i:i + 1])
        self.ioloop.call_later(1.0, self.trickle_byte, dc, data, i + 1, _errback=self.handle_error)

    def end_half_listing(self, dc):
        if dc is not self.data_channel or self._closed:
            return
        if self.fault in ("datareset226", "datareset426"):
            self.logline("-> resetting the data connection")
            dc.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        if self.fault != "list426open":
            dc.close()
        self.respond(FAULT_REPLIES[self.fault])


def main():
    global MANY_BAD
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True)
    p.add_argument("--port", type=int, required=True, help="0: the system's choice, printed as PORT n")
    p.add_argument("--root", required=True)
    p.add_argument("--passive", required=True, help="first-last, or 0 for the system's choice")
    p.add_argument("--many-bad", type=int, default=MANY_BAD)
    a = p.parse_args()
    MANY_BAD = a.many_bad

    auth = AnyPassword()
    for m in MODES + tuple(CLIENT_FAULTS):
        auth.add_user(m, "", a.root, perm="elr")
    ScriptedHandler.authorizer = auth
    if a.passive != "0":
        first, last = (int(x) for x in a.passive.split("-"))
        ScriptedHandler.passive_ports = range(first, last + 1)
    ScriptedHandler.use_gmt_times = True
    logging.basicConfig(level=logging.DEBUG, format="%(asctime)s %(message)s", stream=sys.stderr)
    fix_pyftpdlib()
    server = FTPServer((a.host, a.port), ClientFaultHandler)
    server.max_cons = 256
    if a.port == 0:
        print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
