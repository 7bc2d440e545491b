#!/usr/bin/python3
"""Peak memory and wall time of kelvorftp-cli listing huge made-up trees on loopback
(bench/virtual_ftp.py): one directory of 1,000,000 entries, four nested levels of 1,000,000
entries each, and a line of sizes from 10^3 to 10^6 entries (directories of 100 files).

usage: bench/memory_bench.py [path/to/kelvorftp-cli] [--quick]
Prints figures; asserts nothing. --quick stops at 10^5 entries.
"""
import os
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
CLI = ARGS[0] if ARGS else os.path.join(ROOT, "build/native/cli/kelvorftp-cli")
QUICK = "--quick" in sys.argv


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def measure(shape, extra=()):
    port = free_port()
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "bench/virtual_ftp.py"),
                               "127.0.0.1", str(port), shape],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        server.stdout.readline()  # "ready"
        args = ["/usr/bin/time", "-f", "%e %M", CLI, "-q", "-o", os.devnull, *extra,
                "127.0.0.1:%d\\bench\\/\\pw" % port]
        start = time.time()
        p = subprocess.run(args, capture_output=True, text=True)
        wall = time.time() - start
        last = p.stderr.strip().splitlines()[-1].split()
        return wall, int(last[-1]) / 1024.0, p.returncode
    finally:
        server.stdin.close()
        server.wait()


def main():
    print("kelvorftp-cli: %s" % CLI)
    print("%-34s %9s %12s %5s" % ("tree", "wall (s)", "peak (MiB)", "exit"))
    rows = [("one directory of 10^6 entries", "flat:1000000"),
            ("4 nested levels of 10^6 entries", "nested:4:1000000")]
    if QUICK:
        rows = [("one directory of 10^5 entries", "flat:100000"),
                ("4 nested levels of 10^5 entries", "nested:4:100000")]
    for title, shape in rows:
        wall, peak, code = measure(shape)
        print("%-34s %9.2f %12.1f %5d" % (title, wall, peak, code))
    print()
    print("growth, directories of 100 files (tree mode, sorted)")
    print("%-12s %9s %12s %14s" % ("entries", "wall (s)", "peak (MiB)", "us per entry"))
    sizes = [10, 100, 1000] if QUICK else [10, 100, 1000, 10000]
    for dirs in sizes:
        entries = dirs * 101
        wall, peak, code = measure("grid:%d:100" % dirs)
        print("%-12d %9.2f %12.1f %14.1f%s" % (entries, wall, peak, wall / entries * 1e6,
                                              "" if code == 0 else "  (exit %d)" % code))


if __name__ == "__main__":
    main()
