#!/usr/bin/python3
"""Starts and stops the test FTP servers on loopback: pure-ftpd, vsftpd, pyftpdlib, scripted,
proftpd, inetutils ftpd, in.ftpd and Twisted's.

  fixture.py start STATE_DIR --set N [--vsftpd-dir DIR] [--packages-dir DIR]
  fixture.py stop STATE_DIR
  fixture.py fetch-vsftpd DIR
  fixture.py fetch-servers DIR     (proftpd and the inetd-style ftpds, each below DIR)

Set N puts the servers on 127.0.N.11 to 127.0.N.14, the TLS servers on 127.0.N.15 to .21
(server_commands.TLS_SERVERS, with certificates made at each start: STATE_DIR/tls/ca.pem is
their authority), the others of server_commands.MORE_SERVERS from 127.0.N.22 on, port 2121,
so the builds' test runs can
share a machine. Runs as root: it creates the system user the servers serve files as, and a PAM
service for vsftpd's login. The servers run detached; their pids and logs stay in STATE_DIR.
"""

import argparse
import contextlib
import glob
import hashlib
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import certs  # noqa: E402
import tree  # noqa: E402
from machine import (SETUP_LOCK, SYSTEM_USER, fetch_servers, fetch_vsftpd, locked,  # noqa: E402
                     make_locales, pam_service, say, system_user)
from server_commands import (BAD_CERTS, MORE_SERVERS, PORT, SERVERS, TLS_SERVERS,  # noqa: E402
                             as_system_user, host, inetd_command, more_host, proftpd_command,
                             pureftpd_command, pyftpdlib_command, pyftpdlib_tls_command,
                             scripted_command, tls_host, twisted_command, vsftpd_command)

BANNER_TIMEOUT = 20.0
SHARED_TREES = "/var/tmp/kelvor-ftp-trees"
MARK = "KELVOR_FTP_FIXTURE_STATE"


def start_time(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    if fields[0] == "Z":
        return None  # exited, not reaped yet
    return fields[19]


def launch(state, name, cmd, env):
    log = open(os.path.join(state, name + ".log"), "ab")
    full_env = dict(os.environ)
    full_env.update(env)
    full_env[MARK] = state  # tells a leftover of this state dir from anyone else's process
    # A session of its own: detached from ctest, and stop can end its forked children with it.
    # No pipes inherited, or ctest would wait for the servers' end to finish reading.
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                         env=full_env, start_new_session=True, close_fds=True)
    log.close()
    with open(os.path.join(state, "pids", name), "w") as f:
        f.write("%d %s\n" % (p.pid, start_time(p.pid)))
    return p


def wait_banner(addr, proc, name, state, deadline, implicit_tls=False):
    last = ""
    while time.time() < deadline:
        if proc.poll() is not None:
            break
        try:
            with socket.create_connection(addr, timeout=2) as plain:
                s = plain
                if implicit_tls:  # only that it answers: the client tests check the certificate
                    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
                    context.check_hostname = False
                    context.verify_mode = ssl.CERT_NONE
                    s = context.wrap_socket(plain)
                s.settimeout(5)
                data = b""
                while b"\n220 " not in b"\n" + data:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    data += chunk
                if b"\n220 " in b"\n" + data:
                    s.sendall(b"QUIT\r\n")
                    return
                last = repr(data[-200:])
        except OSError as e:
            last = str(e)
        time.sleep(0.1)
    tail = ""
    with contextlib.suppress(OSError), open(os.path.join(state, name + ".log"), "rb") as f:
        tail = f.read()[-2000:].decode("utf-8", "replace")
    raise SystemExit("fixture: %s on %s:%d gave no 220 banner (%s)\n%s"
                     % (name, addr[0], addr[1], last, tail))


def group_alive(pgid):
    """Any live (non-zombie) process left in the process group?"""
    for stat in glob.glob("/proc/[0-9]*/stat"):
        with contextlib.suppress(OSError), open(stat) as f:
            fields = f.read().rsplit(")", 1)[1].split()
            if fields[2] == str(pgid) and fields[0] != "Z":
                return True
    return False


def stop(state):
    for path in sorted(glob.glob(os.path.join(state, "pids", "*"))):
        with open(path) as f:
            pid_text, started = f.read().split()
        pid = int(pid_text)
        # Only the process we started: the pid may have been reused since.
        if start_time(pid) == started:
            # Its group holds the children it forked, one per client.
            for sig in (signal.SIGTERM, signal.SIGKILL):
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(pid, sig)
                deadline = time.time() + 10
                while group_alive(pid) and time.time() < deadline:
                    time.sleep(0.05)
                if not group_alive(pid):
                    break
        os.unlink(path)


def marked_leftovers(state):
    """Pids of live servers an earlier start for `state` left without a pid file."""
    mark = ("%s=%s" % (MARK, state)).encode()
    found = []
    for environ in glob.glob("/proc/[0-9]*/environ"):
        with contextlib.suppress(OSError), open(environ, "rb") as f:
            if mark in f.read().split(b"\0"):
                pid = int(environ.split("/")[2])
                if start_time(pid) is not None:
                    found.append(pid)
    return found


def port_in_use(addr):
    with contextlib.suppress(OSError), socket.create_connection(addr, timeout=1):
        return True
    return False


def reachable_by_system_user(path):
    r = subprocess.run(as_system_user(["test", "-x", path]),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return r.returncode == 0


def start(state, n, vsftpd_dir, packages_dir):
    if os.geteuid() != 0:
        raise SystemExit("fixture: must run as root (servers bind and drop to %s)" % SYSTEM_USER)
    if not 1 <= n <= 15:
        raise SystemExit("fixture: --set must be 1 to 15")
    os.makedirs(os.path.join(state, "pids"), exist_ok=True)
    stop(state)
    for pid in marked_leftovers(state):
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)
    deadline = time.time() + 10
    while marked_leftovers(state) and time.time() < deadline:
        time.sleep(0.05)
    addresses = [host(n, i) for i in range(len(SERVERS))]
    addresses += [tls_host(n, name) for name in TLS_SERVERS + BAD_CERTS]
    addresses += [more_host(n, name) for name in MORE_SERVERS]
    for address in addresses:
        if port_in_use((address, PORT)):
            raise SystemExit("fixture: %s:%d is taken by a process this fixture did not start"
                             " (ss -ltnp shows it)" % (address, PORT))
    with locked(SETUP_LOCK):
        uid, gid = system_user()
        pam_service()
        make_locales()
    binary = fetch_vsftpd(vsftpd_dir)
    daemons = fetch_servers(packages_dir)
    # The servers read the trees as SYSTEM_USER: under a folder it cannot enter (a clone in
    # /root, say) they live in /var/tmp instead, linked from STATE_DIR.
    base = state
    os.chmod(state, 0o755)
    scripts = HERE
    if not reachable_by_system_user(state):
        base = os.path.join(SHARED_TREES, hashlib.sha1(state.encode()).hexdigest()[:16])
        os.makedirs(base, exist_ok=True)
        os.chmod(SHARED_TREES, 0o755)
        os.chmod(base, 0o755)
    if not reachable_by_system_user(os.path.join(HERE, "scripted_server.py")):
        # The Python servers, too.
        scripts = os.path.join(base, "bin")
        os.makedirs(scripts, exist_ok=True)
        for name in ("pyftpdlib_server.py", "pyftpdlib_tls_server.py", "scripted_server.py",
                     "twisted_server.py"):
            shutil.copy(os.path.join(HERE, name), scripts)
    trees = {}
    for name in ("tree", "scripted-tree"):
        trees[name] = os.path.join(base, name)
        link = os.path.join(state, name)
        if base != state and os.path.realpath(link) != trees[name]:
            if os.path.isdir(link) and not os.path.islink(link):
                tree._remove(link)
            elif os.path.lexists(link):
                os.unlink(link)
            os.symlink(trees[name], link)
    root, sroot = trees["tree"], trees["scripted-tree"]
    t0 = time.time()
    made = tree.build(root)
    made = tree.build_scripted(sroot) or made
    if made:
        say("served trees generated in %.1f s" % (time.time() - t0))
    if not reachable_by_system_user(os.path.join(root, "pub")):
        raise SystemExit("fixture: user %s cannot read %s" % (SYSTEM_USER, root))

    tls = os.path.join(base, "tls")
    certs.make(tls, [tls_host(n, name) for name in TLS_SERVERS], *[tls_host(n, b) for b in BAD_CERTS])
    if base != state and os.path.realpath(os.path.join(state, "tls")) != tls:
        with contextlib.suppress(OSError):
            os.unlink(os.path.join(state, "tls"))
        os.symlink(tls, os.path.join(state, "tls"))
    good = os.path.join(tls, "good.pem")
    commands = {
        "pureftpd": pureftpd_command(state, n, root, uid, gid),
        "vsftpd": vsftpd_command(state, n, root, binary),
        "pyftpdlib": pyftpdlib_command(scripts, n, root),
        "scripted": scripted_command(scripts, n, sroot),
        "vsftpd-tls": vsftpd_command(state, n, root, binary, address=tls_host(n, "vsftpd-tls"),
                                     name="vsftpd-tls", tls_pem=good),
        "pureftpd-tls": pureftpd_command(state, n, root, uid, gid, tls_pem=good),
        "pyftpdlib-tls": pyftpdlib_tls_command(scripts, n, root, tls),
        "vsftpd-implicit": vsftpd_command(state, n, root, binary,
                                          address=tls_host(n, "vsftpd-implicit"),
                                          name="vsftpd-implicit", tls_pem=good, implicit=True),
        "proftpd": proftpd_command(state, n, root, daemons["proftpd"], uid, gid),
        "proftpd_nomlsd": proftpd_command(state, n, root, daemons["proftpd"], uid, gid,
                                          name="proftpd_nomlsd"),
        "twisted": twisted_command(scripts, n, root),
        "proftpd_runs": proftpd_command(state, n, root, daemons["proftpd"], uid, gid,
                                        name="proftpd_runs"),
    }
    for name in MORE_SERVERS:
        if name.startswith("inetutils") or name.startswith("inftpd"):
            daemon = daemons["inetutils" if name == "inetutils" else "inftpd"]
            commands[name] = inetd_command(state, n, root, daemon, uid, gid, name)
    banners = [(name, (host(n, i), PORT)) for i, name in enumerate(SERVERS)]
    banners += [(name, (tls_host(n, name), PORT)) for name in TLS_SERVERS]
    banners += [("pyftpdlib-tls", (tls_host(n, bad), PORT)) for bad in BAD_CERTS]
    banners += [(name, (more_host(n, name), PORT)) for name in MORE_SERVERS]
    procs = {name: launch(state, name, *commands[name]) for name in commands}
    deadline = time.time() + BANNER_TIMEOUT
    try:
        for name, addr in banners:
            wait_banner(addr, procs[name], name, state, deadline, name == "vsftpd-implicit")
        # A server that could not bind exits, and the banner came from someone else's.
        for name in commands:
            if procs[name].poll() is not None:
                raise SystemExit("fixture: %s exited (%s), see %s.log"
                                 % (name, procs[name].returncode, os.path.join(state, name)))
    except SystemExit:
        stop(state)
        raise
    say("up: " + ", ".join("%s@%s:%d" % (name, addr[0], PORT) for name, addr in banners))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="action", required=True)
    s = sub.add_parser("start")
    s.add_argument("state")
    s.add_argument("--set", type=int, default=1)
    s.add_argument("--vsftpd-dir", default=os.path.join(HERE, "..", "..", "build", "vsftpd"))
    s.add_argument("--packages-dir", default=os.path.join(HERE, "..", "..", "build", "ftp-packages"))
    t = sub.add_parser("stop")
    t.add_argument("state")
    f = sub.add_parser("fetch-vsftpd")
    f.add_argument("dir")
    g = sub.add_parser("fetch-servers")
    g.add_argument("dir")
    a = p.parse_args()
    if a.action in ("start", "stop"):
        a.state = os.path.abspath(a.state)
        os.makedirs(a.state, exist_ok=True)
    # One start or stop at a time per state dir: two ctest runs of one build overlapping would
    # otherwise each stop the other's servers half-way.
    if a.action == "start":
        with locked(os.path.join(a.state, ".lock")):
            start(a.state, a.set, os.path.abspath(a.vsftpd_dir), os.path.abspath(a.packages_dir))
    elif a.action == "stop":
        with locked(os.path.join(a.state, ".lock")):
            if os.path.isdir(os.path.join(a.state, "pids")):
                stop(a.state)
    elif a.action == "fetch-vsftpd":
        print(fetch_vsftpd(os.path.abspath(a.dir)))
    else:
        for path in fetch_servers(os.path.abspath(a.dir)).values():
            print(path)


if __name__ == "__main__":
    main()
