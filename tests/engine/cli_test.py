#!/usr/bin/python3
"""kelvorftp-cli end to end: options, exit codes, standard input and output, messages, Ctrl+C.

usage: cli_test.py CLI [--wine WINE_RUN]   (servers from the fixture's KELVOR_FTP_* variables)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

CLI = None
WINE = None
NATIVE = None  # the native kelvorftp-cli, compared byte for byte with the Windows one
SERVERS = dict(s.split("@") for s in os.environ.get("KELVOR_FTP_SERVERS", "").split(",") if s)
SCRIPTED = os.environ.get("KELVOR_FTP_SCRIPTED", "")
USER = os.environ.get("KELVOR_FTP_USER", "kelvor")
PASSWORD = os.environ.get("KELVOR_FTP_PASSWORD", "kelvor-pw")
# the program's own texts: CP932 on Windows, UTF-8 natively
ENC = "cp932" if WINE else "utf-8"


def text(address, directory, user=USER, password=PASSWORD):
    return "%s\\%s\\%s\\%s" % (address, user, directory, password)


def host_path(path):
    return "Z:" + path.replace("/", "\\") if WINE else path


def run(args, stdin=None, timeout=120, env=None):
    env = dict(os.environ, **env) if env else None
    if not WINE:
        return subprocess.run([CLI] + args, input=stdin, capture_output=True, timeout=timeout,
                              env=env)
    # Files, not pipes: a wineserver started by this run would hold a pipe open after the
    # program has ended.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.run([WINE, CLI] + args, input=stdin, stdout=out, stderr=err,
                           timeout=timeout, env=env)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(p.args, p.returncode, out.read(), err.read())


class Cli(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kelvor-cli-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.eol = b"\r\n" if WINE else b"\n"

    def lines(self, *items):
        return b"".join(i.encode(ENC) + self.eol for i in items)

    def test_usage_errors_exit_2(self):
        connection = "a\\b\\c\\d"
        cases = [
            ([], "no connection text"),
            (["--bogus", "x"], "unknown option --bogus"),
            (["--encoding", "latin1", connection], 'unknown encoding "latin1" (cp932 or utf-8)'),
            (["--pattern", "p" * 300, connection], "the pattern text is longer than 259 bytes"),
            ([connection, "second"], "more than one connection text"),
            (["-o"], "-o needs a file name"),
            (["--output"], "--output needs a file name"),
            (["--output=", connection], "--output needs a file name"),
            (["-qo"], "-o needs a file name"),
            (["--pattern"], "--pattern needs a text"),
            (["--encoding"], "--encoding needs cp932 or utf-8"),
            (["--server-encoding", "koi8-r", connection],
             'unknown server encoding "koi8-r" (auto, utf-8, cp932, euc-jp or latin1)'),
            (["--server-encoding"], "--server-encoding needs auto, utf-8, cp932, euc-jp or latin1"),
            (["-x", connection], "unknown option -x"),
            (["-qx", connection], "unknown option -x"),
            (["--bogus=x", connection], "unknown option --bogus"),
            (["--d", connection], "ambiguous option --d"),
            (["--list=x", connection], "--list takes no value"),
            (["--", connection, "second"], "more than one connection text"),
            (["-q", "--"], "no connection text"),
        ]
        for args, message in cases:
            with self.subTest(args=args[:2]):
                p = run(args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn(("kelvorftp-cli: %s\n" % message).encode(), p.stderr.replace(b"\r", b""))

    def test_help_and_version(self):
        for args, expected in ((["--help"], b"usage: kelvorftp-cli"), (["-h"], b"usage: kelvorftp-cli"),
                               (["-q", "-h", "--bogus"], b"usage: kelvorftp-cli"),
                               (["--version"], b"0.0.1")):
            with self.subTest(args=args):
                p = run(args)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertIn(expected, p.stdout)

    def test_gnu_forms_of_output_and_quiet(self):
        out = os.path.join(self.tmp, "out.txt")
        path = host_path(out)
        connection = text(SERVERS["pyftpdlib"], "/pub/docs")
        posix = {"POSIXLY_CORRECT": "1"}
        cases = [
            (["-qo", path, connection], True, None),
            (["-o" + path, connection], False, None),
            (["-qo" + path, connection], True, None),
            (["--output=" + path, connection], False, None),
            ([connection, "--output", path, "-q"], True, None),
            ([connection, "--output", path, "-q"], True, posix),  # options after the text still
            (["--quiet", "--", connection, "-o"], None, None),  # after "--" "-o" is a second text
        ]
        for args, quiet, env in cases:
            with self.subTest(args=args, env=env):
                if os.path.exists(out):
                    os.remove(out)
                p = run(args, env=env)
                if quiet is None:
                    self.assertEqual(p.returncode, 2, p.stderr)
                    self.assertFalse(os.path.exists(out))
                    continue
                self.assertEqual(p.returncode, 0, p.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), self.lines("/pub/docs", "├─a.txt", "└─b.txt"))
                self.assertEqual(b"entries written to" in p.stderr, not quiet, p.stderr)

    def test_tree_to_a_file_and_list_to_stdout(self):
        address = SERVERS["pyftpdlib"]
        out = os.path.join(self.tmp, "tree.txt")
        p = run(["-q", "-o", host_path(out), text(address, "/pub")])
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), self.lines("/pub", "├─docs", "│  ├─a.txt", "│  └─b.txt",
                                                  "└─readme.txt"))
        p = run(["--list", "--sizes", "-o", "-", "-"],
                stdin=(text(address, "/pub") + "\n").encode())
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, self.lines("/pub/docs/a.txt\t3", "/pub/docs/b.txt\t1000",
                                              "/pub/readme.txt\t12"))

    def test_options_map_onto_the_listing(self):
        address = SERVERS["pyftpdlib"]
        cases = [
            (["--no-files"], ["/pub", "└─docs"]),
            (["--no-dirs"], ["│  ├─a.txt", "│  └─b.txt", "└─readme.txt"]),
            (["--list", "--dirs", "--no-files"], ["/pub", "/pub/docs"]),
            (["--pattern", "read*", "--active"], ["/pub", "├─docs", "└─readme.txt"]),
        ]
        for extra, lines in cases:
            with self.subTest(extra=extra):
                p = run(["-q", "-o", "-"] + extra + [text(address, "/pub")])
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stdout, self.lines(*lines))

    def test_encoding_and_line_end_switches(self):
        p = run(["-q", "-o", "-", "--encoding", "cp932", "--crlf", text(SERVERS["pyftpdlib"], "/pub/docs")])
        self.assertEqual(p.stdout, b"/pub/docs\r\n\x84\xa5\x84\x9fa.txt\r\n\x84\xa4\x84\x9fb.txt\r\n")
        p = run(["-q", "-o", "-", "--encoding", "utf-8", "--lf", text(SERVERS["pyftpdlib"], "/pub/docs")])
        self.assertEqual(p.stdout, "/pub/docs\n├─a.txt\n└─b.txt\n".encode("utf-8"))

    def test_shift_jis_directory_entered_and_listed(self):
        # 日本語 in Shift_JIS bytes on the server: written in the listing's encoding (under Wine
        # the names come as the ANSI code page's bytes, CP932), entered by the server's bytes
        for name in ("vsftpd", "pureftpd"):
            with self.subTest(server=name):
                p = run(["-q", "-o", "-", text(SERVERS[name], "/engine/sjis")])
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stdout, self.lines("/engine/sjis", "└─日本語", "    └─inside.txt"))
                if WINE:
                    continue
                p = run(["-q", "-o", "-", "--encoding", "cp932", text(SERVERS[name], "/engine/sjis")])
                self.assertEqual(p.stdout, "/engine/sjis\n└─日本語\n    └─inside.txt\n".encode("cp932"))
                # read as UTF-8 the bytes are no characters: written escaped, still entered
                p = run(["-q", "-o", "-", "--server-encoding", "utf-8",
                         text(SERVERS[name], "/engine/sjis")])
                self.assertEqual(p.stdout, self.lines("/engine/sjis", "└─\\x93\\xFA\\x96{\\x8C\\xEA",
                                                      "    └─inside.txt"))

    def test_utf8_server_listed_in_cp932(self):
        # 表 and 日本語フォルダ in CP932; é, which CP932 cannot hold, as the server's bytes
        want = "".join(l + "\r\n" for l in (
            "/engine/names", "├─caf\\xC3\\xA9.txt", "├─日本語フォルダ", "│  └─a.txt",
            "└─表.txt")).encode("cp932")
        for name in ("vsftpd", "pyftpdlib"):
            with self.subTest(server=name):
                p = run(["-q", "-o", "-", "--encoding", "cp932", "--crlf",
                         text(SERVERS[name], "/engine/names")])
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stdout, want)

    def test_failures_exit_1_with_the_message(self):
        address = SERVERS["pyftpdlib"]
        cases = [
            ([text(address, "/missing")], "指定されたディレクトリパスは有効ではありません。"),
            ([text("127.0.0.1:1", "/pub", "u", "secret")], "Password:[******]"),
            (["host\\user"], "ディレクトリを入力してください。"),
            # after "--" a text beginning with '-' is the connection text, not options
            (["--", "-host\\user"], "ディレクトリを入力してください。"),
        ]
        for row, (connection, message) in enumerate(cases):
            with self.subTest(row=row, message=message):
                p = run(["-q", "-o", host_path(os.path.join(self.tmp, "x.txt"))] + connection)
                self.assertEqual(p.returncode, 1)
                self.assertIn(message.encode(ENC), p.stderr)
                self.assertNotIn(b"secret", p.stderr)

    def test_native_and_windows_write_the_same_bytes(self):
        if not WINE or not NATIVE or not os.path.exists(NATIVE):
            self.skipTest("needs the Windows build under Wine and the native build")
        # Trees without the entries Wine's WinINet misreads (names with spaces, sizes of
        # 2 GiB and more, dates of LIST lines), on every real server.
        for name, address in sorted(SERVERS.items()):
            for directory, extra in (("/pub", ["--sizes"]), ("/patterns", ["--list", "--dirs"]),
                                     ("/engine/mixed", ["--sizes"]), ("/engine/deep40", [])):
                with self.subTest(server=name, directory=directory):
                    windows = os.path.join(self.tmp, "windows.txt")
                    p = run(["-q", "-o", host_path(windows)] + extra + [text(address, directory)])
                    self.assertEqual(p.returncode, 0, p.stderr)
                    native = subprocess.run(
                        [NATIVE, "-q", "-o", "-", "--encoding", "cp932", "--crlf", "--active"]
                        + extra + [text(address, directory)], capture_output=True, timeout=120)
                    self.assertEqual(native.returncode, 0, native.stderr)
                    with open(windows, "rb") as f:
                        self.assertEqual(native.stdout, f.read())

    def test_ctrl_c_keeps_the_lines_written_and_exits_130(self):
        if WINE:
            self.skipTest("console control events are not signals under Wine")
        # The scripted server's slow account trickles its listings out a line at a time; the
        # whole walk of its root would take over a minute.
        out = os.path.join(self.tmp, "slow.txt")
        proc = subprocess.Popen([CLI, "-q", "-o", out, "-"], stdin=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.stdin.write((text(SCRIPTED, "/", "slow", "x") + "\n").encode())
        proc.stdin.close()
        deadline = time.time() + 60
        while time.time() < deadline and not os.path.exists(out):
            time.sleep(0.05)
        proc.send_signal(signal.SIGINT)
        self.assertEqual(proc.wait(timeout=120), 130)
        proc.stderr.close()
        with open(out, "rb") as f:
            written = f.read()
        self.assertTrue(written.startswith(b"/\n"), written[:100])
        self.assertNotIn(b"steady", written)


if __name__ == "__main__":
    CLI = sys.argv[1]
    if len(sys.argv) > 3 and sys.argv[2] == "--wine":
        WINE = sys.argv[3]
        ENC = "cp932"
    if len(sys.argv) > 5 and sys.argv[4] == "--native":
        NATIVE = sys.argv[5]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
