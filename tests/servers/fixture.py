#!/usr/bin/python3
"""Starts and stops the test FTP servers on loopback: pure-ftpd, vsftpd, pyftpdlib, scripted.

  fixture.py start STATE_DIR --set N [--vsftpd-dir DIR]
  fixture.py stop STATE_DIR
  fixture.py fetch-vsftpd DIR

Set N puts the servers on 127.0.N.11 to 127.0.N.14, port 2121, so the builds' test runs can
share a machine. Runs as root: it creates the system user the servers serve files as, and a PAM
service for vsftpd's login. The servers run detached; their pids and logs stay in STATE_DIR.
"""

import argparse
import contextlib
import fcntl
import glob
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tree  # noqa: E402

USER = "kelvor"
PASSWORD = "kelvor-pw"
SYSTEM_USER = "kelvorftp"
PORT = 2121
PAM_SERVICE = "kelvor-vsftpd"
PYTHON = "/usr/bin/python3"
SERVERS = ["pureftpd", "vsftpd", "pyftpdlib", "scripted"]  # hosts 127.0.N.11 to .14
BANNER_TIMEOUT = 20.0
SETUP_LOCK = "/tmp/kelvor-ftp-fixture.lock"
SHARED_TREES = "/var/tmp/kelvor-ftp-trees"
MARK = "KELVOR_FTP_FIXTURE_STATE"

USER_DB = "/etc/kelvor-vsftpd-users"  # pam_userdb appends ".db"
HOME = "/var/lib/kelvorftp"  # vsftpd enters the guest user's home before local_root
PAM_TEXT = """# Test login of the FTP-layer tests (vsftpd on loopback); written by tests/servers/fixture.py.
auth required pam_userdb.so db=%s crypt=crypt
account required pam_permit.so
session required pam_permit.so
""" % USER_DB


def host(n, index):
    return "127.0.%d.%d" % (n, 11 + index)


def passive_range(n, index):
    # Below the kernel's ephemeral range (32768 up), 500 ports each, disjoint per server and set.
    first = 16000 + (n - 1) * 2000 + index * 500
    return first, first + 499


def say(msg):
    print("fixture: " + msg, flush=True)


@contextlib.contextmanager
def locked(path):
    with open(path, "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(f, fcntl.LOCK_UN)


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode != 0:
        raise SystemExit("fixture: %s failed:\n%s" % (" ".join(cmd), r.stdout))
    return r.stdout


# ---- machine set-up (idempotent)

def system_user():
    import pwd
    try:
        pw = pwd.getpwnam(SYSTEM_USER)
    except KeyError:
        run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", HOME,
             "--shell", "/usr/sbin/nologin", SYSTEM_USER])
        pw = pwd.getpwnam(SYSTEM_USER)
    if pw.pw_dir != HOME:
        run(["usermod", "--home", HOME, SYSTEM_USER])
    os.makedirs(HOME, exist_ok=True)
    os.chmod(HOME, 0o755)
    return pw.pw_uid, pw.pw_gid


def pam_service():
    # pam_userdb reads Berkeley DB files through the ndbm interface, as Python's dbm.ndbm
    # writes them on Debian.
    import dbm.ndbm
    db = dbm.ndbm.open(USER_DB, "c", 0o600)
    try:
        if db.get(USER.encode()) != sha512_crypt(PASSWORD).encode():
            db[USER.encode()] = sha512_crypt(PASSWORD).encode()
    finally:
        db.close()
    path = "/etc/pam.d/" + PAM_SERVICE
    try:
        with open(path) as f:
            if f.read() == PAM_TEXT:
                return
    except OSError:
        pass
    with open(path + ".tmp", "w") as f:
        f.write(PAM_TEXT)
    os.rename(path + ".tmp", path)


def fetch_vsftpd(folder):
    """vsftpd from its Debian package, unpacked into `folder` (it conflicts with pure-ftpd)."""
    binary = os.path.join(folder, "root", "usr", "sbin", "vsftpd")
    if os.path.exists(binary):
        return binary
    os.makedirs(folder, exist_ok=True)
    with locked(os.path.join(folder, ".lock")):
        if os.path.exists(binary):
            return binary
        debs = glob.glob(os.path.join(folder, "vsftpd_*.deb"))
        if not debs:
            say("fetching vsftpd's Debian package")
            run(["apt-get", "download", "-q", "-o", "APT::Sandbox::User=root", "vsftpd"], cwd=folder)
            debs = glob.glob(os.path.join(folder, "vsftpd_*.deb"))
        run(["dpkg-deb", "-x", sorted(debs)[-1], os.path.join(folder, "root.tmp")])
        os.rename(os.path.join(folder, "root.tmp"), os.path.join(folder, "root"))
    return binary


def sha512_crypt(password):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        try:
            import crypt
            return crypt.crypt(password, "$6$kelvortestsalt$")
        except ImportError:
            return run(["openssl", "passwd", "-6", "-salt", "kelvortestsalt", password]).strip()


# ---- the servers

def as_system_user(cmd):
    return ["setpriv", "--reuid", SYSTEM_USER, "--regid", SYSTEM_USER, "--clear-groups"] + cmd


def pureftpd_command(state, n, root, uid, gid):
    d = os.path.join(state, "pureftpd")
    os.makedirs(d, exist_ok=True)
    passwd = os.path.join(d, "pureftpd.passwd")
    with open(passwd, "w") as f:
        os.fchmod(f.fileno(), 0o600)
        # Fields after the home directory: bandwidths, ratios, quotas, address rules, times.
        f.write("%s:%s:%d:%d::%s/./%s\n" % (USER, sha512_crypt(PASSWORD), uid, gid, root, ":" * 12))
    pdb = os.path.join(d, "pureftpd.pdb")
    run(["pure-pw", "mkdb", pdb, "-f", passwd])
    first, last = passive_range(n, 0)
    return ["pure-ftpd", "-S", "%s,%d" % (host(n, 0), PORT), "-l", "puredb:" + pdb, "-E", "-A",
            "-H", "-4", "-u", "1", "-c", "64", "-C", "64", "-p", "%d:%d" % (first, last)], {"TZ": "UTC"}


def vsftpd_command(state, n, root, binary):
    d = os.path.join(state, "vsftpd")
    empty = os.path.join(d, "empty")
    os.makedirs(empty, exist_ok=True)
    os.chmod(empty, 0o755)
    first, last = passive_range(n, 1)
    conf = os.path.join(d, "vsftpd.conf")
    settings = [
        ("listen", "YES"), ("listen_ipv6", "NO"), ("listen_address", host(n, 1)),
        ("listen_port", PORT), ("background", "NO"), ("anonymous_enable", "NO"),
        ("local_enable", "YES"), ("guest_enable", "YES"), ("guest_username", SYSTEM_USER),
        ("virtual_use_local_privs", "YES"), ("pam_service_name", PAM_SERVICE),
        ("write_enable", "NO"), ("chroot_local_user", "YES"), ("allow_writeable_chroot", "YES"),
        ("local_root", root), ("secure_chroot_dir", empty), ("nopriv_user", SYSTEM_USER),
        ("seccomp_sandbox", "NO"), ("use_localtime", "NO"), ("pasv_enable", "YES"),
        ("pasv_min_port", first), ("pasv_max_port", last), ("connect_from_port_20", "NO"),
        ("port_enable", "YES"), ("xferlog_enable", "YES"), ("xferlog_std_format", "NO"),
        ("vsftpd_log_file", os.path.join(d, "protocol.log")), ("log_ftp_protocol", "YES"),
        ("ssl_enable", "NO"), ("tcp_wrappers", "NO"), ("userlist_enable", "NO"),
        ("session_support", "NO"), ("max_clients", 64), ("max_per_ip", 64),
        ("idle_session_timeout", 600), ("data_connection_timeout", 300),
    ]
    with open(conf, "w") as f:
        f.write("".join("%s=%s\n" % kv for kv in settings))
    return [binary, conf], {}


def pyftpdlib_command(scripts, n, root):
    first, last = passive_range(n, 2)
    # The password in the environment, which only its user and root can read.
    return as_system_user([PYTHON, "-s", "-E", "-B", os.path.join(scripts, "pyftpdlib_server.py"),
                           "--host", host(n, 2), "--port", str(PORT), "--root", root,
                           "--user", USER, "--passive", "%d-%d" % (first, last)]), \
        {"KELVOR_FTP_PASSWORD": PASSWORD}


def scripted_command(scripts, n, root):
    first, last = passive_range(n, 3)
    return as_system_user([PYTHON, "-s", "-E", "-B", os.path.join(scripts, "scripted_server.py"),
                           "--host", host(n, 3), "--port", str(PORT), "--root", root,
                           "--passive", "%d-%d" % (first, last)]), {}


# ---- processes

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


def wait_banner(addr, proc, name, state, deadline):
    last = ""
    while time.time() < deadline:
        if proc.poll() is not None:
            break
        try:
            with socket.create_connection(addr, timeout=2) as s:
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


def start(state, n, vsftpd_dir):
    if os.geteuid() != 0:
        raise SystemExit("fixture: must run as root (servers bind and drop to %s)" % SYSTEM_USER)
    if not 1 <= n <= 8:
        raise SystemExit("fixture: --set must be 1 to 8")
    os.makedirs(os.path.join(state, "pids"), exist_ok=True)
    stop(state)
    for pid in marked_leftovers(state):
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)
    deadline = time.time() + 10
    while marked_leftovers(state) and time.time() < deadline:
        time.sleep(0.05)
    for i, name in enumerate(SERVERS):
        if port_in_use((host(n, i), PORT)):
            raise SystemExit("fixture: %s:%d is taken by a process this fixture did not start"
                             " (ss -ltnp shows it)" % (host(n, i), PORT))
    with locked(SETUP_LOCK):
        uid, gid = system_user()
        pam_service()
    binary = fetch_vsftpd(vsftpd_dir)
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
        for name in ("pyftpdlib_server.py", "scripted_server.py"):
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

    commands = {
        "pureftpd": pureftpd_command(state, n, root, uid, gid),
        "vsftpd": vsftpd_command(state, n, root, binary),
        "pyftpdlib": pyftpdlib_command(scripts, n, root),
        "scripted": scripted_command(scripts, n, sroot),
    }
    procs = {name: launch(state, name, *commands[name]) for name in SERVERS}
    deadline = time.time() + BANNER_TIMEOUT
    try:
        for i, name in enumerate(SERVERS):
            wait_banner((host(n, i), PORT), procs[name], name, state, deadline)
        # A server that could not bind exits, and the banner came from someone else's.
        for name in SERVERS:
            if procs[name].poll() is not None:
                raise SystemExit("fixture: %s exited (%s), see %s.log"
                                 % (name, procs[name].returncode, os.path.join(state, name)))
    except SystemExit:
        stop(state)
        raise
    say("up: " + ", ".join("%s@%s:%d" % (name, host(n, i), PORT) for i, name in enumerate(SERVERS)))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="action", required=True)
    s = sub.add_parser("start")
    s.add_argument("state")
    s.add_argument("--set", type=int, default=1)
    s.add_argument("--vsftpd-dir", default=os.path.join(HERE, "..", "..", "build", "vsftpd"))
    t = sub.add_parser("stop")
    t.add_argument("state")
    f = sub.add_parser("fetch-vsftpd")
    f.add_argument("dir")
    a = p.parse_args()
    if a.action in ("start", "stop"):
        a.state = os.path.abspath(a.state)
        os.makedirs(a.state, exist_ok=True)
    # One start or stop at a time per state dir: two ctest runs of one build overlapping would
    # otherwise each stop the other's servers half-way.
    if a.action == "start":
        with locked(os.path.join(a.state, ".lock")):
            start(a.state, a.set, os.path.abspath(a.vsftpd_dir))
    elif a.action == "stop":
        with locked(os.path.join(a.state, ".lock")):
            if os.path.isdir(os.path.join(a.state, "pids")):
                stop(a.state)
    else:
        print(fetch_vsftpd(os.path.abspath(a.dir)))


if __name__ == "__main__":
    main()
