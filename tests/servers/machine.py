"""One-time set-up of this machine for the test servers, done by fixture.py as root: the system
user they serve files as, vsftpd's PAM login, the locales in.ftpd lists in, and vsftpd, proftpd
and the inetd-style ftpds themselves (unpacked from their packages).
Every step is idempotent.
"""

import contextlib
import fcntl
import glob
import os
import shutil
import subprocess
import warnings

USER = "kelvor"
PASSWORD = "kelvor-pw"
SYSTEM_USER = "kelvorftp"
PAM_SERVICE = "kelvor-vsftpd"
SETUP_LOCK = "/tmp/kelvor-ftp-fixture.lock"
USER_DB = "/etc/kelvor-vsftpd-users"  # pam_userdb appends ".db"
HOME = "/var/lib/kelvorftp"  # vsftpd enters the guest user's home before local_root
PAM_TEXT = """# Test login of the FTP-layer tests (vsftpd on loopback); written by tests/servers/fixture.py.
auth required pam_userdb.so db=%s crypt=crypt
account required pam_permit.so
session required pam_permit.so
""" % USER_DB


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


def fetch_package(folder, package, binary):
    """A Debian package unpacked into `folder` (fetched once, kept there): the path of its file
    `binary`. FTP servers conflict with each other as packages, so none is installed."""
    path = os.path.join(folder, "root", binary)
    if os.path.exists(path):
        return path
    os.makedirs(folder, exist_ok=True)
    with locked(os.path.join(folder, ".lock")):
        if os.path.exists(path):
            return path
        debs = glob.glob(os.path.join(folder, package + "_*.deb"))
        if not debs:
            say("fetching %s's Debian package" % package)
            download = ["apt-get", "download", "-q", "-o", "APT::Sandbox::User=root", package]
            if subprocess.run(download, cwd=folder, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode != 0:
                # Package lists cleaned away (as in many images): fetch them once.
                run(["apt-get", "update", "-qq"])
                run(download, cwd=folder)
            debs = glob.glob(os.path.join(folder, package + "_*.deb"))
        tmp = os.path.join(folder, "root.tmp")
        if os.path.exists(tmp):
            shutil.rmtree(tmp)
        run(["dpkg-deb", "-x", sorted(debs)[-1], tmp])
        os.rename(tmp, os.path.join(folder, "root"))
    return path


def fetch_vsftpd(folder):
    """vsftpd from its Debian package, unpacked into `folder` (it conflicts with pure-ftpd)."""
    return fetch_package(folder, "vsftpd", "usr/sbin/vsftpd")


# The other servers unpacked from Debian: package, and the daemon in it. Each in a folder of
# its own, named after the package, below the folder fetch_servers is given.
PACKAGED = {
    "proftpd": ("proftpd-core", "usr/sbin/proftpd"),
    "inetutils": ("inetutils-ftpd", "usr/sbin/ftpd"),
    "inftpd": ("ftpd-ssl", "usr/sbin/in.ftpd"),
}


def fetch_servers(folder):
    """{"proftpd": path, ...}: the daemons of PACKAGED, each unpacked below `folder`."""
    return {name: fetch_package(os.path.join(folder, package), package, binary)
            for name, (package, binary) in PACKAGED.items()}


# The locales in.ftpd serves in (its /bin/ls writes dates in the server's locale).
LOCALES = {"ja": ("ja_JP", "ja_JP.UTF-8"), "de": ("de_DE", "de_DE.UTF-8")}


def make_locales():
    present = run(["locale", "-a"]).split()
    for source, name in LOCALES.values():
        if name.lower().replace("utf-8", "utf8") not in [p.lower() for p in present]:
            say("making the locale " + name)
            run(["localedef", "-i", source, "-f", "UTF-8", name])


def sha512_crypt(password):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        try:
            import crypt
            return crypt.crypt(password, "$6$kelvortestsalt$")
        except ImportError:
            return run(["openssl", "passwd", "-6", "-salt", "kelvortestsalt", password]).strip()


# ---- the servers
