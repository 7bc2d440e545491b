#!/usr/bin/python3
"""A small FTP server over a made-up tree, for benchmarks of huge listings: no file exists on
disk, every listing is generated as it is sent. Passive mode only (EPSV, PASV); MLSD and LIST.

usage: bench/virtual_ftp.py ADDRESS PORT SHAPE
  SHAPE  flat:N       the root holds N files
         nested:L:N   L levels below the root, each directory holding N entries: N-1 files and
                      the directory "d" (the next level), placed in the middle of the names
         grid:D:F     the root holds D directories, each holding F files
Prints "ready" on standard output once it listens. Any user and password log in.
"""
import socket
import socketserver
import sys
import threading

MODIFY = "20240102030405"


def parse_shape(text):
    kind, *numbers = text.split(":")
    return kind, [int(n) for n in numbers]


class Tree:
    """Answers what a path holds: None (no such directory) or a generator of (name, is_dir)."""

    def __init__(self, shape):
        self.kind, self.numbers = parse_shape(shape)

    def entries(self, path):
        parts = [p for p in path.split("/") if p]
        if self.kind == "flat":
            if parts:
                return None
            return ((("f%07d.txt" % i), False) for i in range(self.numbers[0]))
        if self.kind == "nested":
            levels, n = self.numbers
            if len(parts) > levels or any(p != "d" for p in parts):
                return None
            if len(parts) == levels:
                return iter(())
            return self._nested(n)
        if self.kind == "grid":
            dirs, files = self.numbers
            if not parts:
                return ((("dir%05d" % i), True) for i in range(dirs))
            if len(parts) == 1 and parts[0].startswith("dir"):
                return ((("file%03d.txt" % i), False) for i in range(files))
            return None
        return None

    @staticmethod
    def _nested(n):
        half = (n - 1) // 2
        for i in range(half):
            yield "c%07d.txt" % i, False
        yield "d", True
        for i in range(half, n - 1):
            yield "e%07d.txt" % i, False


def normalise(cwd, arg):
    path = arg if arg.startswith("/") else cwd.rstrip("/") + "/" + arg
    out = []
    for part in path.split("/"):
        if part in ("", "."):
            continue
        if part == "..":
            if out:
                out.pop()
        else:
            out.append(part)
    return "/" + "/".join(out)


class Handler(socketserver.StreamRequestHandler):
    def reply(self, text):
        self.wfile.write((text + "\r\n").encode("utf-8", "surrogateescape"))

    def handle(self):
        # replies are small writes: without this each waits for the client's delayed ACK
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.cwd = "/"
        self.listener = None
        self.reply("220 virtual tree")
        for raw in self.rfile:
            line = raw.decode("utf-8", "surrogateescape").rstrip("\r\n")
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            handler = getattr(self, "do_" + verb, None)
            if handler is None:
                self.reply("502 not here")
            elif handler(arg) == "quit":
                return

    def do_USER(self, arg):
        self.reply("331 any password")

    def do_PASS(self, arg):
        self.reply("230 in")

    def do_SYST(self, arg):
        self.reply("215 UNIX Type: L8")

    def do_FEAT(self, arg):
        self.wfile.write(b"211-Features:\r\n MLST type*;size*;modify*;\r\n UTF8\r\n EPSV\r\n")
        self.reply("211 End")

    def do_OPTS(self, arg):
        self.reply("200 ok")

    def do_TYPE(self, arg):
        self.reply("200 type set")

    def do_NOOP(self, arg):
        self.reply("200 ok")

    def do_PWD(self, arg):
        self.reply('257 "%s" is here' % self.cwd.replace('"', '""'))

    def do_CWD(self, arg):
        target = normalise(self.cwd, arg)
        if self.server.tree.entries(target) is None:
            self.reply("550 no such directory")
        else:
            self.cwd = target
            self.reply("250 ok")

    def do_CDUP(self, arg):
        return self.do_CWD("..")

    def do_QUIT(self, arg):
        self.reply("221 bye")
        return "quit"

    def open_listener(self):
        if self.listener:
            self.listener.close()
        family = self.connection.family
        self.listener = socket.socket(family, socket.SOCK_STREAM)
        self.listener.bind((self.connection.getsockname()[0], 0))
        self.listener.listen(1)
        return self.listener.getsockname()[1]

    def do_EPSV(self, arg):
        port = self.open_listener()
        self.reply("229 Entering Extended Passive Mode (|||%d|)" % port)

    def do_PASV(self, arg):
        port = self.open_listener()
        host = self.connection.getsockname()[0].replace(".", ",")
        self.reply("227 Entering Passive Mode (%s,%d,%d)" % (host, port >> 8, port & 255))

    def send_listing(self, arg, mlsd):
        if arg.startswith("-"):
            arg = ""
        path = normalise(self.cwd, arg) if arg else self.cwd
        entries = self.server.tree.entries(path)
        if entries is None:
            self.reply("550 no such directory")
            return
        if not self.listener:
            self.reply("425 use EPSV or PASV first")
            return
        self.reply("150 here it comes")
        data, _ = self.listener.accept()
        data.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.listener.close()
        self.listener = None
        chunk = []
        for name, is_dir in entries:
            if mlsd:
                facts = "type=dir;modify=%s;" % MODIFY if is_dir else \
                    "type=file;size=1234;modify=%s;" % MODIFY
                chunk.append("%s %s\r\n" % (facts, name))
            else:
                chunk.append("%s 1 ftp ftp %12d Jan 02  2024 %s\r\n" %
                             ("drwxr-xr-x" if is_dir else "-rw-r--r--", 4096 if is_dir else 1234, name))
            if len(chunk) >= 4096:
                data.sendall("".join(chunk).encode("utf-8", "surrogateescape"))
                chunk = []
        data.sendall("".join(chunk).encode("utf-8", "surrogateescape"))
        data.close()
        self.reply("226 done")

    def do_MLSD(self, arg):
        self.send_listing(arg, True)

    def do_LIST(self, arg):
        self.send_listing(arg, False)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    address, port, shape = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if ":" in address:
        Server.address_family = socket.AF_INET6
    server = Server((address, port), Handler)
    server.tree = Tree(shape)
    print("ready", flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        sys.stdin.read()  # until the benchmark closes our standard input
    finally:
        server.shutdown()


if __name__ == "__main__":
    main()
