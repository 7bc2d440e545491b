#!/usr/bin/python3
"""Serves an inetd-style FTP daemon (GNU inetutils ftpd, linux-ftpd-ssl's in.ftpd) on one address,
each client in a daemon of its own started with the connection as its stdin and stdout.

Started by fixture.py as root, under `unshare --mount`: in that private mount namespace it
lays out a root of its own on a tmpfs, the served tree's top entries bound into it beside what
the daemon and /bin/ls need (/usr read-only, bin, lib and lib64 as links into it, and a small
etc with the test login), and runs every daemon chrooted there, so its paths are the tree's.
The mounts live as long as the namespace: they vanish when it ends, and nothing outside sees
them. The daemon reads its own binary through a descriptor opened before the chroot.

  inetd_server.py --host H --port P --tree DIR --root MOUNTPOINT --daemon BINARY
                  --uid U --gid G [--lang L] [-- daemon arguments]

The password's crypt comes in KELVOR_FTP_PASSWORD_HASH (the environment, never argv).
"""

import argparse
import ctypes
import errno
import os
import signal
import socket
import sys

MS_RDONLY, MS_REMOUNT, MS_BIND, MS_REC, MS_PRIVATE = 1, 32, 4096, 16384, 1 << 18
libc = ctypes.CDLL(None, use_errno=True)
libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong,
                       ctypes.c_char_p]
children = set()


def mount(source, target, fstype, flags, data=None):
    if libc.mount(source.encode() if source else None, target.encode(),
                  fstype.encode() if fstype else None, flags,
                  data.encode() if data else None) != 0:
        e = ctypes.get_errno()
        raise SystemExit("inetd_server: mount %s on %s: %s" % (source, target, os.strerror(e)))


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def lay_out(root, tree, uid, gid, password_hash):
    """The daemons' root: the tree's entries and the few system parts they need."""
    os.makedirs(root, exist_ok=True)
    mount(None, "/", None, MS_REC | MS_PRIVATE)  # nothing below propagates out
    mount("kelvor-ftp-root", root, "tmpfs", 0, "mode=0755")
    for name in sorted(os.listdir(tree)):
        src, dst = os.path.join(tree, name), os.path.join(root, name)
        if os.path.islink(src):
            os.symlink(os.readlink(src), dst)
            continue
        if os.path.isdir(src):
            os.mkdir(dst)
        else:
            open(dst, "w").close()
        mount(src, dst, None, MS_BIND | MS_REC)
    usr = os.path.join(root, "usr")
    os.mkdir(usr)
    mount("/usr", usr, None, MS_BIND | MS_REC)
    mount(None, usr, None, MS_BIND | MS_REMOUNT | MS_RDONLY)
    for name in ("bin", "lib", "lib64", "sbin"):
        target = os.path.realpath("/" + name)
        if target.startswith("/usr/"):
            os.symlink(target.lstrip("/"), os.path.join(root, name))
    dev = os.path.join(root, "dev")
    os.mkdir(dev)
    open(os.path.join(dev, "null"), "w").close()
    mount("/dev/null", os.path.join(dev, "null"), None, MS_BIND)
    etc = os.path.join(root, "etc")
    os.mkdir(etc)
    write(os.path.join(etc, "passwd"),
          "root:x:0:0:root:/:/usr/sbin/nologin\nkelvor:x:%d:%d:kelvor:/:/bin/sh\n" % (uid, gid))
    write(os.path.join(etc, "group"), "root:x:0:\nkelvorftp:x:%d:\n" % gid)
    write(os.path.join(etc, "shadow"), "root:*:19000:0:99999:7:::\nkelvor:%s:19000:0:99999:7:::\n"
          % password_hash, 0o600)
    write(os.path.join(etc, "shells"), "/bin/sh\n")
    write(os.path.join(etc, "ftpusers"), "root\n")
    write(os.path.join(etc, "nsswitch.conf"), "passwd: files\ngroup: files\nshadow: files\n"
          "hosts: files\n")
    write(os.path.join(etc, "hosts"), "127.0.0.1 localhost\n")
    os.mkdir(os.path.join(etc, "pam.d"))
    write(os.path.join(etc, "pam.d", "ftp"),
          "auth sufficient pam_ftp.so\nauth required pam_unix.so\n"
          "account required pam_unix.so\nsession required pam_permit.so\n")
    with open("/etc/ld.so.cache", "rb") as f, open(os.path.join(etc, "ld.so.cache"), "wb") as g:
        g.write(f.read())
    # The daemons' view stays read-only, as the other servers serve it.
    mount(None, root, None, MS_REMOUNT | MS_RDONLY, "mode=0755")


def reap(*_):
    while True:
        try:
            pid, _status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return
        children.discard(pid)


def end(*_):
    # The daemons are in this group too (stop() ends the group), but say it here as well: a
    # daemon that made a session of its own would otherwise outlive the loop.
    for pid in list(children):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    os._exit(0)


def serve(a, binary_fd, env):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((a.host, a.port))
    listener.listen(64)
    print("inetd_server: serving %s on %s:%d" % (a.daemon, a.host, a.port), flush=True)
    while True:
        try:
            conn, _ = listener.accept()
        except InterruptedError:
            continue
        except OSError as e:
            if e.errno in (errno.EINTR, errno.ECONNABORTED):
                continue
            raise
        pid = os.fork()
        if pid == 0:
            try:
                signal.signal(signal.SIGCHLD, signal.SIG_DFL)
                signal.signal(signal.SIGTERM, signal.SIG_DFL)
                listener.close()
                os.chroot(a.root)
                os.chdir("/")
                os.dup2(conn.fileno(), 0)
                os.dup2(conn.fileno(), 1)
                conn.close()
                os.execve(binary_fd, [os.path.basename(a.daemon)] + a.args, env)
            finally:
                os._exit(127)
        children.add(pid)
        conn.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--tree", required=True)
    p.add_argument("--root", required=True)
    p.add_argument("--daemon", required=True)
    p.add_argument("--uid", type=int, required=True)
    p.add_argument("--gid", type=int, required=True)
    p.add_argument("--lang", default="C")
    p.add_argument("args", nargs="*")
    a = p.parse_args()
    password_hash = os.environ.pop("KELVOR_FTP_PASSWORD_HASH")
    lay_out(a.root, a.tree, a.uid, a.gid, password_hash)
    binary_fd = os.open(a.daemon, os.O_RDONLY | os.O_CLOEXEC)
    env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": a.lang, "LC_ALL": a.lang}
    # The fixture's mark, by which a start finds the daemons an earlier one left behind.
    mark = "KELVOR_FTP_FIXTURE_STATE"
    if mark in os.environ:
        env[mark] = os.environ[mark]
    signal.signal(signal.SIGCHLD, reap)
    signal.signal(signal.SIGTERM, end)
    sys.stdout.flush()
    serve(a, binary_fd, env)


if __name__ == "__main__":
    main()
