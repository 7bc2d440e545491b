#!/usr/bin/python3
"""Walk benchmark: FTP commands per directory and per line, wall time and peak memory of
kelvorftp-cli listing a tree of about 10000 entries from pyftpdlib on loopback.

usage: bench/walk_bench.py [path/to/kelvorftp-cli]   (default build/native/cli/kelvorftp-cli)
Prints figures; asserts nothing.
"""
import collections
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLI = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/native/cli/kelvorftp-cli")
DIRS, FILES = 100, 99  # 100 directories of 99 files: 10000 entries below the root


def make_tree(base):
    for d in range(DIRS):
        path = os.path.join(base, "dir%03d" % d)
        os.makedirs(path, exist_ok=True)
        for f in range(FILES):
            open(os.path.join(path, "file%03d.txt" % f), "w").close()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run(port, log, extra):
    with open(log, "w") as f:
        f.truncate()
    args = ["/usr/bin/time", "-f", "%e %M", CLI, "-q", "-o", os.devnull] + extra + ["-"]
    start = time.time()
    p = subprocess.run(args, input="127.0.0.1:%d\\bench\\/\\bench-pw\n" % port,
                       capture_output=True, text=True)
    wall = time.time() - start
    if p.returncode != 0:
        sys.exit("kelvorftp-cli failed: " + p.stderr)
    peak_kb = int(p.stderr.strip().split()[-1])
    time.sleep(0.3)  # the server writes its log after the client has quit
    commands = collections.Counter()
    for line in open(log, encoding="utf-8", errors="replace"):
        m = re.search(r"<- ([A-Z]+)", line)
        if m:
            commands[m.group(1)] += 1
    return wall, peak_kb, commands


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "tree")
        make_tree(tree)
        log = os.path.join(tmp, "server.log")
        port = free_port()
        server = subprocess.Popen(
            ["/usr/bin/python3", "-c",
             "import logging,sys\n"
             "from pyftpdlib.authorizers import DummyAuthorizer\n"
             "from pyftpdlib.handlers import FTPHandler\n"
             "from pyftpdlib.servers import FTPServer\n"
             "logging.basicConfig(filename=sys.argv[3], level=logging.DEBUG)\n"
             "a=DummyAuthorizer(); a.add_user('bench','bench-pw',sys.argv[1])\n"
             "FTPHandler.authorizer=a\n"
             "FTPServer(('127.0.0.1',int(sys.argv[2])),FTPHandler).serve_forever()\n",
             tree, str(port), log])
        try:
            for _ in range(100):
                try:
                    socket.create_connection(("127.0.0.1", port), 1).close()
                    break
                except OSError:
                    time.sleep(0.1)
            directories = DIRS + 1
            entries = DIRS + DIRS * FILES
            print("tree: %d directories, %d entries below the root" % (directories, entries))
            for mode, extra in (("tree", []), ("list", ["--list", "--dirs"])):
                wall, peak, cmd = run(port, log, extra)
                lines = entries + 1
                old_pwd = directories + (entries if mode == "list" else 0)
                print("%s mode: %.2f s wall, peak RSS %.1f MiB" % (mode, wall, peak / 1024.0))
                print("  commands: %s" % ", ".join("%s %d" % kv for kv in sorted(cmd.items())))
                rule = "one per directory" + (" plus one per written line" if mode == "list" else "")
                print("  PWD: %d now (%.3f per directory, %.4f per line); the per-line walk "
                      "asks %d (%s)"
                      % (cmd["PWD"], cmd["PWD"] / directories, cmd["PWD"] / lines, old_pwd, rule))
                total = sum(cmd.values())
                print("  all commands: %d (%.2f per directory, %.4f per line)"
                      % (total, total / directories, total / lines))
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
