#!/usr/bin/python3
"""kelvorftp-cli over FTPS, against the fixture's TLS servers: listings byte-identical to the
plain ones in both data-connection modes, data connections resuming the control connection's
session, each refused certificate ending in exit 1 with its reason and no password sent, the
TLS modes and schemes, and the Windows build's usage errors.

usage: tls_cli_test.py CLI [--wine WINE_RUN]   (servers from the fixture's KELVOR_FTP_* variables)
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

CLI = None
WINE = None


def servers(name):
    return dict(s.split("@") for s in os.environ.get(name, "").split(",") if s)


PLAIN = servers("KELVOR_FTP_SERVERS")
TLS = servers("KELVOR_FTP_TLS_SERVERS")
BAD = servers("KELVOR_FTP_TLS_BAD")
IMPLICIT = os.environ.get("KELVOR_FTP_TLS_IMPLICIT", "")
CA = os.environ.get("KELVOR_FTP_TLS_CA", "")
USER = os.environ.get("KELVOR_FTP_USER", "kelvor")
PASSWORD = os.environ.get("KELVOR_FTP_PASSWORD", "kelvor-pw")
CONNECT_TIMEOUT_MS = 10000
WALK = ["--file-dates", "--dir-dates", "--sizes", "-q", "-o", "-"]


def text(address, directory="/", scheme=""):
    """The connection text, or with a scheme ("ftps://") the URL of the same login."""
    if scheme:
        return "%s%s:%s@%s%s" % (scheme, USER, PASSWORD, address, directory)
    return "%s\\%s\\%s\\%s" % (address, USER, directory, PASSWORD)


def run(args, trace=False):
    env = dict(os.environ, KELVOR_FTP_CONNECT_TIMEOUT_MS=str(CONNECT_TIMEOUT_MS),
               KELVOR_FTP_TRACE="1" if trace else "0")
    if not WINE:
        return subprocess.run([CLI] + args, capture_output=True, timeout=300, env=env)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.run([WINE, CLI] + args, stdout=out, stderr=err, timeout=300, env=env)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(p.args, p.returncode, out.read(), err.read())


class Usage(unittest.TestCase):
    def test_usage_errors_exit_2(self):
        connection = "a\\b\\c\\d"
        url = "u:p@127.0.0.1:1/"
        if WINE:
            # the prefix's Japanese locale: the run speaks Japanese
            none = ": このビルドは TLS に対応していません"
            cases = [(["--tls", connection], "--tls" + none),
                     (["--tls-ca", "x.pem", connection], "--tls-ca" + none),
                     (["--insecure", connection], "--insecure" + none),
                     (["ftps://" + url], "ftps://" + none),
                     (["ftpes://" + url], "ftpes://" + none)]
        else:
            cases = [(["--tls-ca"], "--tls-ca needs a file name"),
                     (["--tls-ca=", connection], "--tls-ca needs a file name"),
                     (["--no-tls", "ftps://" + url], "ftps:// contradicts --no-tls"),
                     (["--no-tls", "ftpes://" + url], "ftpes:// contradicts --no-tls"),
                     (["--tls-ca", "/nonexistent/ca.pem", connection],
                      '--tls-ca: cannot read certificates (PEM) from "/nonexistent/ca.pem"')]
        for args, message in cases:
            with self.subTest(args=args):
                p = run(args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn(("kelvorftp-cli: %s\n" % message).encode("cp932" if WINE else "utf-8"),
                              p.stderr.replace(b"\r", b""))

    def test_no_tls_is_what_windows_does_anyway(self):
        p = run(["--no-tls"] + WALK + [text(PLAIN["pyftpdlib"], "/pub/docs")])
        self.assertEqual(p.returncode, 0, p.stderr)


class Tls(unittest.TestCase):
    def setUp(self):
        if WINE:  # known only once main has read the arguments
            self.skipTest("the Windows build has no TLS")
    def plain(self, server, root, mode):
        """The exit code and listing of the plain sibling (the whole tree has its problems: 3)."""
        p = run(["--no-tls", mode] + WALK + [text(PLAIN[server.split("-")[0]], root)])
        self.assertIn(p.returncode, (0, 3), p.stderr)
        return p.returncode, p.stdout

    def test_listings_over_tls_are_the_plain_listings(self):
        # every TLS server, both data-connection modes, the default (upgrading) and --tls and
        # ftpes://; vsftpd refuses a data connection that does not resume the session (522)
        forms = [([], ""), (["--tls"], ""), ([], "ftpes://")]
        for server, address in sorted(TLS.items()):
            for mode in ("--passive", "--active"):
                expected = self.plain(server, "/", mode)
                for extra, scheme in forms:
                    with self.subTest(server=server, mode=mode, extra=extra, scheme=scheme):
                        p = run(["--tls-ca", CA, mode] + extra + WALK + [text(address, "/", scheme)],
                                trace=True)
                        self.assertEqual((p.returncode, p.stdout), expected, p.stderr[-1500:])
                        self.assertTrue(b"> AUTH TLS" in p.stderr and b"certificate verified" in p.stderr)
                        data = [line for line in p.stderr.splitlines() if b"data connection TLS" in line]
                        self.assertTrue(data)
                        self.assertFalse(b"< 522 " in p.stderr)  # "session reuse required"
                        if server != "pureftpd-tls":  # pure-ftpd issues no session to resume
                            self.assertTrue(all(b"session resumed" in line for line in data), data)

    def test_implicit_tls(self):
        p = run(["--tls-ca", CA] + WALK + [text(IMPLICIT, "/", "ftps://")], trace=True)
        self.assertEqual((p.returncode, p.stdout), self.plain("vsftpd", "/", "--passive"),
                         p.stderr[-1500:])
        self.assertFalse(b"> AUTH" in p.stderr)
        # no port given: 990, implicit TLS's
        host = IMPLICIT.split(":")[0]
        p = run(["--tls-ca", CA] + WALK + [text(host, "/", "ftps://")])
        self.assertEqual(p.returncode, 1)
        self.assertIn(("%s:990" % host).encode(), p.stderr)

    def test_refused_certificates_exit_1_with_the_reason_and_no_password_sent(self):
        cases = [
            (BAD["wrongname"], ["--tls-ca", CA], b"name mismatch"),
            (BAD["unknownca"], ["--tls-ca", CA], b"unknown issuer"),
            (BAD["expired"], ["--tls-ca", CA], b"expired"),
            (TLS["vsftpd-tls"], [], b"unknown issuer"),  # the system's store alone
            (BAD["wrongname"], ["--tls", "--tls-ca", CA], b"name mismatch"),
        ]
        for address, extra, reason in cases:
            with self.subTest(address=address, extra=extra):
                start = time.monotonic()
                p = run(extra + WALK + [text(address)], trace=True)
                took = time.monotonic() - start
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn(b"certificate", p.stderr)
                self.assertIn(reason, p.stderr)
                self.assertFalse(b"> USER" in p.stderr or b"> PASS" in p.stderr)
                self.assertEqual(p.stdout, b"")
                self.assertLess(took, CONNECT_TIMEOUT_MS / 1000.0)

    def test_insecure_lists_and_says_so(self):
        p = run(["--insecure"] + WALK + [text(BAD["wrongname"], "/pub")])
        self.assertEqual((p.returncode, p.stdout), self.plain("pyftpdlib", "/pub", "--passive"))
        self.assertIn(b"--insecure: the server's certificate is not checked", p.stderr)

    def test_tls_required_but_not_offered(self):
        for form in (["--tls", text(PLAIN["vsftpd"])], [text(PLAIN["vsftpd"], "/", "ftpes://")]):
            with self.subTest(form=form):
                p = run(WALK + form, trace=True)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn(b"TLS is required", p.stderr)
                self.assertFalse(b"> PASS" in p.stderr)

    def test_default_stays_plain_on_a_plain_server(self):
        # pure-ftpd without TLS still lists AUTH TLS in FEAT, and refuses it: that stays plain
        for server, address in sorted(PLAIN.items()):
            with self.subTest(server=server):
                p = run(WALK + [text(address, "/pub")], trace=True)
                self.assertEqual((p.returncode, p.stdout), self.plain(server, "/pub", "--passive"),
                                 p.stderr)
                self.assertFalse(b": TLS" in p.stderr)
                if server != "pureftpd":
                    self.assertFalse(b"> AUTH" in p.stderr)

    def test_no_tls_on_a_tls_server_never_tries(self):
        # vsftpd-tls refuses a plain login: the password must not have been asked for in vain
        p = run(["--no-tls"] + WALK + [text(TLS["vsftpd-tls"])], trace=True)
        self.assertEqual(p.returncode, 1)
        self.assertFalse(b"> AUTH" in p.stderr)


if __name__ == "__main__":
    CLI = sys.argv[1]
    if len(sys.argv) > 3 and sys.argv[2] == "--wine":
        WINE = sys.argv[3]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
