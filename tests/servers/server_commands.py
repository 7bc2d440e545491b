"""How each test server is started: its address, passive ports and configuration."""

import os

from machine import PASSWORD, PAM_SERVICE, SYSTEM_USER, USER, run, sha512_crypt

HERE = os.path.dirname(os.path.abspath(__file__))
PORT = 2121
PYTHON = "/usr/bin/python3"
SERVERS = ["pureftpd", "vsftpd", "pyftpdlib", "scripted"]  # hosts 127.0.N.11 to .14
# TLS required on each, hosts .15 to .18: vsftpd with session reuse required (its default),
# pure-ftpd, pyftpdlib, vsftpd with implicit TLS. pyftpdlib-tls also serves the certificates a
# check must refuse on .19 to .21 (BAD_CERTS). Each passive range is its plain sibling's: the
# ports are bound on another address.
TLS_SERVERS = ["vsftpd-tls", "pureftpd-tls", "pyftpdlib-tls", "vsftpd-implicit"]
BAD_CERTS = ["wrongname", "unknownca", "expired"]
# More servers, hosts .22 on: proftpd (its default MLSD, and with MLSD and MLST refused though
# FEAT still names MLST), GNU inetutils ftpd, linux-ftpd-ssl's in.ftpd with its /bin/ls in the
# C, ja_JP.UTF-8 and de_DE.UTF-8 locales, Twisted's FTP server, and proftpd_runs, a second
# proftpd as the first for the repeated walks alone (sessions a faulty walk leaves hanging
# there cannot fill the first one's MaxInstances for the other tests).
MORE_SERVERS = ["proftpd", "proftpd_nomlsd", "inetutils", "inftpd", "inftpd_ja", "inftpd_de",
                "twisted", "proftpd_runs"]
INETD_LOCALES = {"inftpd": "C", "inftpd_ja": "ja_JP.UTF-8", "inftpd_de": "de_DE.UTF-8",
                 "inetutils": "C"}


def tls_host(n, name):
    names = TLS_SERVERS + BAD_CERTS
    return "127.0.%d.%d" % (n, 15 + names.index(name))


def more_host(n, name):
    return "127.0.%d.%d" % (n, 22 + MORE_SERVERS.index(name))


def host(n, index):
    return "127.0.%d.%d" % (n, 11 + index)


def passive_range(n, index):
    # Below the kernel's ephemeral range (32768 up), 500 ports each, disjoint per server and set:
    # sets 1 to 8 from 16000 up, sets 9 to 15 from 16000 down.
    base = 16000 + (n - 1) * 2000 if n <= 8 else 16000 - (n - 8) * 2000
    first = base + index * 500
    return first, first + 499
# MORE_SERVERS reuse these numbers (proftpd the scripted server's, Twisted pyftpdlib's): each
# binds its passive ports on its own address, where they are free. The inetd-style ftpds take
# what the kernel gives.


def as_system_user(cmd):
    return ["setpriv", "--reuid", SYSTEM_USER, "--regid", SYSTEM_USER, "--clear-groups"] + cmd


def pureftpd_command(state, n, root, uid, gid, tls_pem=None):
    """pure-ftpd of set n; with tls_pem, TLS required (-Y 2) on its TLS address instead."""
    d = os.path.join(state, "pureftpd-tls" if tls_pem else "pureftpd")
    os.makedirs(d, exist_ok=True)
    passwd = os.path.join(d, "pureftpd.passwd")
    with open(passwd, "w") as f:
        os.fchmod(f.fileno(), 0o600)
        # Fields after the home directory: bandwidths, ratios, quotas, address rules, times.
        f.write("%s:%s:%d:%d::%s/./%s\n" % (USER, sha512_crypt(PASSWORD), uid, gid, root, ":" * 12))
    pdb = os.path.join(d, "pureftpd.pdb")
    run(["pure-pw", "mkdb", pdb, "-f", passwd])
    first, last = passive_range(n, 0)
    address = tls_host(n, "pureftpd-tls") if tls_pem else host(n, 0)
    tls = ["-Y", "2", "-2", tls_pem] if tls_pem else []
    return ["pure-ftpd", "-S", "%s,%d" % (address, PORT), "-l", "puredb:" + pdb, "-E", "-A",
            "-H", "-4", "-u", "1", "-c", "64", "-C", "64", "-p", "%d:%d" % (first, last)] + tls, \
        {"TZ": "UTC"}


def vsftpd_command(state, n, root, binary, address=None, port=PORT, passive=None, name="vsftpd",
                   tls_pem=None, implicit=False):
    """vsftpd of set n; address, port and passive (first, last) move it elsewhere. With tls_pem,
    TLS is required for logins and data, data connections resuming the control connection's
    session (require_ssl_reuse, vsftpd's default, said aloud); implicit: TLS from the first byte."""
    d = os.path.join(state, name)
    empty = os.path.join(d, "empty")
    os.makedirs(empty, exist_ok=True)
    os.chmod(empty, 0o755)
    first, last = passive or passive_range(n, 1)
    conf = os.path.join(d, "vsftpd.conf")
    settings = [
        ("listen", "YES"), ("listen_ipv6", "NO"), ("listen_address", address or host(n, 1)),
        ("listen_port", port), ("background", "NO"), ("anonymous_enable", "NO"),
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
    if tls_pem:
        settings = [kv for kv in settings if kv[0] != "ssl_enable"] + [
            ("ssl_enable", "YES"), ("rsa_cert_file", tls_pem), ("rsa_private_key_file", tls_pem),
            ("force_local_logins_ssl", "YES"), ("force_local_data_ssl", "YES"),
            ("require_ssl_reuse", "YES"), ("ssl_ciphers", "HIGH"),
            ("implicit_ssl", "YES" if implicit else "NO")]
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


def pyftpdlib_tls_command(scripts, n, root, certs):
    first, last = passive_range(n, 2)
    listen = [tls_host(n, "pyftpdlib-tls") + ":%d:%s" % (PORT, os.path.join(certs, "good.pem"))]
    listen += [tls_host(n, bad) + ":%d:%s" % (PORT, os.path.join(certs, bad + ".pem"))
               for bad in BAD_CERTS]
    return as_system_user([PYTHON, "-s", "-E", "-B", os.path.join(scripts, "pyftpdlib_tls_server.py"),
                           "--root", root, "--user", USER, "--passive", "%d-%d" % (first, last)] +
                          [arg for item in listen for arg in ("--listen", item)]), \
        {"KELVOR_FTP_PASSWORD": PASSWORD}


def scripted_command(scripts, n, root):
    first, last = passive_range(n, 3)
    return as_system_user([PYTHON, "-s", "-E", "-B", os.path.join(scripts, "scripted_server.py"),
                           "--host", host(n, 3), "--port", str(PORT), "--root", root,
                           "--passive", "%d-%d" % (first, last)]), {}


PROFTPD_CONF = """# proftpd of the tests, written by tests/servers/fixture.py.
ServerType standalone
ServerName "kelvor test proftpd"
DefaultAddress %(address)s
SocketBindTight on
Port %(port)d
UseIPv6 off
User %(user)s
Group %(user)s
PidFile %(dir)s/proftpd.pid
ScoreboardFile %(dir)s/proftpd.scoreboard
DelayTable none
WtmpLog off
UseReverseDNS off
AuthPAM off
AuthOrder mod_auth_file.c
AuthUserFile %(dir)s/passwd
AuthGroupFile %(dir)s/group
RequireValidShell off
DefaultRoot ~
PassivePorts %(first)d %(last)d
MaxInstances 64
TimeoutIdle 600
TimesGMT on
SystemLog %(dir)s/system.log
TransferLog none
AllowOverwrite off
<Limit WRITE>
  DenyAll
</Limit>
%(extra)s"""

REFUSE_MLSD = """<Limit MLSD MLST>
  DenyAll
</Limit>
"""


def proftpd_command(state, n, root, binary, uid, gid, name="proftpd"):
    """proftpd of set n, standalone in the foreground; proftpd_nomlsd refuses MLSD and MLST."""
    d = os.path.join(state, name)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "passwd"), "w") as f:
        os.fchmod(f.fileno(), 0o600)
        f.write("%s:%s:%d:%d::%s:/bin/sh\n" % (USER, sha512_crypt(PASSWORD), uid, gid, root))
    with open(os.path.join(d, "group"), "w") as f:
        f.write("%s:x:%d:\n" % (SYSTEM_USER, gid))
    first, last = passive_range(n, 3)
    conf = os.path.join(d, "proftpd.conf")
    with open(conf, "w") as f:
        f.write(PROFTPD_CONF % {"address": more_host(n, name), "port": PORT, "user": SYSTEM_USER,
                                "dir": d, "first": first, "last": last,
                                "extra": REFUSE_MLSD if name == "proftpd_nomlsd" else ""})
    return [binary, "-n", "-q", "-c", conf], {"TZ": "UTC"}


def inetd_command(state, n, root, binary, uid, gid, name):
    """An inetd-style ftpd of set n under inetd_server.py, in its own mount namespace (the
    mounts it makes vanish with it), the daemon's locale per INETD_LOCALES."""
    mounts = os.path.join(state, name, "root")
    os.makedirs(mounts, exist_ok=True)
    args = ["-n"] if name.startswith("inftpd") else []  # in.ftpd: numeric logs, no lookups
    return ["unshare", "--mount", "--propagation", "private", PYTHON, "-s", "-E", "-B",
            os.path.join(HERE, "inetd_server.py"), "--host", more_host(n, name),
            "--port", str(PORT), "--tree", root, "--root", mounts, "--daemon", binary,
            "--uid", str(uid), "--gid", str(gid), "--lang", INETD_LOCALES[name], "--"] + args, \
        {"KELVOR_FTP_PASSWORD_HASH": sha512_crypt(PASSWORD)}


def twisted_command(scripts, n, root):
    first, last = passive_range(n, 2)
    return as_system_user([PYTHON, "-s", "-E", "-B", os.path.join(scripts, "twisted_server.py"),
                           "--host", more_host(n, "twisted"), "--port", str(PORT),
                           "--root", root, "--user", USER,
                           "--passive", "%d-%d" % (first, last)]), \
        {"KELVOR_FTP_PASSWORD": PASSWORD}


# ---- processes
