#!/usr/bin/python3
"""kelvorftp-cli end to end: options, exit codes, standard input and output, messages, Ctrl+C,
closed standard streams, the default listing file's checks, server texts on the terminal.

usage: cli_test.py CLI [--wine WINE_RUN]   (servers from the fixture's KELVOR_FTP_* variables)
"""
import os
import re
import shutil
import signal
import stat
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
# the scripted server's log, where its stall and stallmid modes say when they stall
SCRIPTED_LOG = os.path.join(os.path.dirname(os.environ.get("KELVOR_FTP_TREE", "")), "scripted.log")


def text(address, directory, user=USER, password=PASSWORD):
    return "%s\\%s\\%s\\%s" % (address, user, directory, password)


def host_path(path):
    return "Z:" + path.replace("/", "\\") if WINE else path


def command(args):
    return [WINE, CLI] + args if WINE else [CLI] + args


def scripted_stalls(mark):
    """How many times the scripted server's log has said `mark` so far."""
    try:
        with open(SCRIPTED_LOG, "rb") as f:
            return f.read().count(mark)
    except OSError:
        return 0


def raw_controls(data):
    """The control bytes left in `data` once its line ends are taken out."""
    return re.findall(rb"[\x00-\x1f\x7f]", data.replace(b"\r\n", b"").replace(b"\n", b""))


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
            (["--connections", "0", connection], '--connections needs a number from 1 to 64, not "0"'),
            (["--connections=65", connection], '--connections needs a number from 1 to 64, not "65"'),
            (["--connections", "x", connection], '--connections needs a number from 1 to 64, not "x"'),
            (["--connections"], "--connections needs a number from 1 to 64"),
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

    def test_parallel_walk_writes_the_sequential_bytes(self):
        # every real server, tree and list mode with every field, whole trees with odd corners
        # (Wine's WinINet takes 10 ms an entry: there the server's whole tree would take minutes)
        roots = ("/pub", "/engine/mixed", "/kinds") if WINE else ("/", "/engine/mixed", "/kinds")
        for name, address in sorted(SERVERS.items()):
            for root in roots:
                for mode in ([], ["--list", "--dirs"]):
                    extra = mode + ["--file-dates", "--dir-dates", "--sizes", "-q", "-o", "-"]
                    with self.subTest(server=name, root=root, mode=mode):
                        one = run(["--connections", "1"] + extra + [text(address, root)])
                        many = run(["--connections", "8"] + extra + [text(address, root)])
                        self.assertEqual(many.returncode, one.returncode, many.stderr)
                        self.assertEqual(many.stdout, one.stdout)
                        self.assertEqual(sorted(many.stderr.splitlines()), sorted(one.stderr.splitlines()))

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
        # /engine/mixed has a directory that cannot be entered: incomplete, exit 3, in both.
        for name, address in sorted(SERVERS.items()):
            for directory, extra, code in (("/pub", ["--sizes"], 0),
                                           ("/patterns", ["--list", "--dirs"], 0),
                                           ("/engine/mixed", ["--sizes"], 3),
                                           ("/engine/deep40", [], 0)):
                with self.subTest(server=name, directory=directory):
                    windows = os.path.join(self.tmp, "windows.txt")
                    p = run(["-q", "-o", host_path(windows)] + extra + [text(address, directory)])
                    self.assertEqual(p.returncode, code, p.stderr)
                    native = subprocess.run(
                        [NATIVE, "-q", "-o", "-", "--encoding", "cp932", "--crlf", "--active"]
                        + extra + [text(address, directory)], capture_output=True, timeout=120)
                    self.assertEqual(native.returncode, code, native.stderr)
                    with open(windows, "rb") as f:
                        self.assertEqual(native.stdout, f.read())

    def test_ctrl_c_keeps_the_lines_written_and_exits_130(self):
        # The scripted server's slow account trickles its listings out a line at a time; the
        # whole walk of its root would take over a minute. (Wine turns SIGINT into the console's
        # Ctrl+C event.)
        out = os.path.join(self.tmp, "slow.txt")
        proc = subprocess.Popen(command(["-q", "-o", host_path(out), "-"]), stdin=subprocess.PIPE,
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
        self.assertTrue(written.startswith(self.lines("/")), written[:100])
        self.assertNotIn(b"steady", written)

    def test_ctrl_c_ends_a_network_wait_at_once_and_keeps_the_lines(self):
        # (Wine's WinINet cuts names at their first space)
        written = self.lines("/", "├─misc", "│  ├─five.bin", "│  ├─sub",
                             "│  └─two" if WINE else "│  └─two words.txt",
                             "├─pub", "│  ├─docs", "│  │  ├─a.txt", "│  │  └─b.txt",
                             "│  └─readme.txt", "├─slow")
        # (user, what the server logs once it stalls, the listing afterwards: None when never
        # opened)
        cases = [
            ("stall", b"(stalled: no reply)", None),  # logged in, PWD never answered
            ("stallmid", b"-> stalling the listing of", written),  # /slow's listing halfway
        ]
        out = os.path.join(self.tmp, "stalled.txt")
        for user, mark, expected in cases:
            with self.subTest(user=user):
                if os.path.exists(out):
                    os.remove(out)
                before = scripted_stalls(mark)
                # one connection: the scripted server stalls as a whole, so other connections
                # could not fetch ahead either
                proc = subprocess.Popen(
                    command(["-q", "--connections", "1", "-o", host_path(out),
                             text(SCRIPTED, "/", user, "x")]),
                    stderr=subprocess.DEVNULL)
                try:
                    deadline = time.time() + 30
                    while scripted_stalls(mark) == before and time.time() < deadline:
                        time.sleep(0.02)
                    self.assertIsNone(proc.poll())
                    sent = time.time()
                    proc.send_signal(signal.SIGINT)
                    self.assertEqual(proc.wait(timeout=30), 130)
                    # far below the 30 s reply time-out a Ctrl+C used to wait for, and loose so
                    # that a loaded machine does not fail it (under Wine, whose WinINet does not
                    # end a stalled read when the connection is closed, the run waits out its
                    # half second first)
                    self.assertLess(time.time() - sent, 8.0 if WINE else 5.0)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                if expected is None:
                    self.assertFalse(os.path.exists(out))
                else:
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), expected)

    def test_ctrl_c_while_the_job_is_stuck_keeps_the_lines_the_listing_holds(self):
        if WINE:
            self.skipTest("natively: standard error a pipe nobody reads")
        # Nobody reads standard error: the job stops in the write of a problem line, where
        # closing its connection does not reach, while lines wait in the listing's stream. The
        # run ends without the job, half a second after one Ctrl+C or at once after a second.
        out = os.path.join(self.tmp, "stuck.txt")
        for presses in (1, 2):
            with self.subTest(presses=presses):
                proc = subprocess.Popen(
                    [CLI, "-q", "-o", out, text(SCRIPTED, "/misc", "manybad", "x")],
                    stderr=subprocess.PIPE)
                try:
                    time.sleep(2)  # the pipe is full long before: hundreds of problems in
                    self.assertIsNone(proc.poll())
                    sent = time.time()
                    proc.send_signal(signal.SIGINT)
                    if presses == 2:
                        time.sleep(0.1)  # two signals, not one pending twice
                        proc.send_signal(signal.SIGINT)
                    self.assertEqual(proc.wait(timeout=10), 130)
                    self.assertLess(time.time() - sent, 5.0)  # loose: the fault was a wait without end
                    err = proc.stderr.read()
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    proc.stderr.close()
                problems = re.findall(rb"^kelvorftp-cli: incomplete: /misc/(bad\d{4}): ", err, re.M)
                self.assertGreater(len(problems), 100)
                with open(out, "rb") as f:
                    listing = f.read()
                self.assertTrue(listing.endswith(b"\n"), listing[-100:])  # whole lines only
                for name in problems:
                    self.assertIn(b'"' + name + b'"\n', listing)

    def test_default_listing_file_must_be_our_own_plain_file(self):
        if WINE:
            self.skipTest("the native default path: a directory other users may write to")
        if os.geteuid() != 0:
            self.skipTest("needs root to plant another user's file")
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        default = os.path.join(runtime, "KelvorFTP_Temp.txt")
        victim = os.path.join(self.tmp, "victim.txt")

        def plant_victim():
            with open(victim, "wb") as f:
                f.write(b"keep me")

        def fifo():
            os.mkfifo(default, 0o600)

        def fifo_with_reader():
            os.mkfifo(default, 0o600)
            fd = os.open(default, os.O_RDONLY | os.O_NONBLOCK)
            self.addCleanup(os.close, fd)

        def hard_link():
            plant_victim()
            os.link(victim, default)

        def symlink():
            plant_victim()
            os.symlink(victim, default)

        def directory():
            os.mkdir(default)

        def other_users():
            with open(default, "wb") as f:
                f.write(b"keep me")
            os.chown(default, 65534, 65534)

        def stale_own():
            with open(default, "wb") as f:
                f.write(b"an older and much longer listing\n" * 100)

        # (what is planted at the default path, exit code, what stays there: None = the listing)
        cases = [
            (fifo, 1, stat.S_ISFIFO),
            (fifo_with_reader, 1, stat.S_ISFIFO),
            (hard_link, 1, stat.S_ISREG),
            (symlink, 1, stat.S_ISLNK),
            (directory, 1, stat.S_ISDIR),
            (other_users, 1, stat.S_ISREG),
            (stale_own, 0, None),
            (None, 0, None),  # nothing there: made, for us only
        ]
        listing = self.lines("/pub/docs", "├─a.txt", "└─b.txt")
        for plant, code, kind in cases:
            with self.subTest(planted=plant.__name__ if plant else None):
                for path in (default, victim):
                    if os.path.isdir(path) and not os.path.islink(path):
                        os.rmdir(path)
                    elif os.path.lexists(path):
                        os.remove(path)
                if plant:
                    plant()
                p = run(["-q", text(SERVERS["pyftpdlib"], "/pub/docs")], timeout=30,
                        env={"XDG_RUNTIME_DIR": runtime})
                self.assertEqual(p.returncode, code, p.stderr)
                st = os.lstat(default)
                if plant is None:
                    self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
                if kind is None:
                    with open(default, "rb") as f:
                        self.assertEqual(f.read(), listing)
                    continue
                self.assertIn(("ファイルの書き込みオープンに失敗\n\"%s\"" % default).encode(ENC),
                              p.stderr)
                self.assertTrue(kind(st.st_mode), plant.__name__)
                for path in (default, victim):
                    if os.path.isfile(path) and plant is not stale_own:
                        with open(path, "rb") as f:
                            self.assertEqual(f.read(), b"keep me")

    def test_exit_codes_tell_a_complete_listing_from_an_incomplete_one(self):
        # (server, directory, user, exit code, problem lines' starts, the listing's first lines)
        real = [(name, address) for name, address in sorted(SERVERS.items())]
        cases = [(name, address, "/pub", USER, 0, [], ["/pub", "├─docs"]) for name, address in real]
        cases += [(name, address, "/engine/mixed", USER, 3,
                   ["/engine/mixed/locked: cannot enter the directory: "], ["/engine/mixed", "├─locked"])
                  for name, address in real]
        # the connection dropped mid-listing: the walk is cut, its last line says so (Wine's
        # WinINet hands over the half listing as whole; the next directory shows the loss)
        cases.append(("scripted", SCRIPTED, "/", "dropmid", 3,
                      ["/misc: the connection was lost"] if WINE else ["/: "], ["/"]))
        out = os.path.join(self.tmp, "listing.txt")
        for name, address, directory, user, code, problems, head in cases:
            with self.subTest(server=name, directory=directory, user=user):
                password = PASSWORD if user == USER else "x"
                p = run(["-o", host_path(out), text(address, directory, user, password)])
                self.assertEqual(p.returncode, code, p.stderr)
                err = p.stderr.replace(b"\r\n", b"\n")
                found = re.findall(rb"^kelvorftp-cli: incomplete: (.*)$", err, re.M)
                self.assertEqual(len(found), len(problems), err)
                for line, start in zip(found, problems):
                    self.assertTrue(line.startswith(start.encode(ENC)), line)
                summary = re.findall(rb"^\d+ entries written to (.*)$", err, re.M)
                incomplete = ""
                if problems:
                    incomplete = ", incomplete: %d problem%s" % (len(problems),
                                                                "s" if len(problems) > 1 else "")
                self.assertEqual(summary, [(host_path(out) + incomplete).encode(ENC)], err)
                with open(out, "rb") as f:
                    self.assertTrue(f.read().startswith(self.lines(*head)))

    def test_a_nul_in_the_connection_text_from_stdin_is_a_usage_error(self):
        out = os.path.join(self.tmp, "from-stdin.txt")  # not "nul.*": Windows' NUL device
        good = text(SERVERS["pyftpdlib"], "/pub/docs")
        # (standard input, exit code): only the first line is the connection text
        cases = [
            (good[:-3].encode() + b"\0" + good[-3:].encode() + b"\n", 2),  # in the password
            (b"\0" + good.encode(), 2),
            (good.encode() + b"\n\0second line\n", 0),
        ]
        for stdin, code in cases:
            with self.subTest(stdin=stdin):
                if os.path.exists(out):
                    os.remove(out)
                p = run(["-q", "-o", host_path(out), "-"], stdin=stdin)
                self.assertEqual(p.returncode, code, p.stderr)
                if code == 2:
                    self.assertIn(b"kelvorftp-cli: the connection text on standard input contains"
                                  b" a NUL byte", p.stderr)
                    self.assertFalse(os.path.exists(out))
                else:
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), self.lines("/pub/docs", "├─a.txt", "└─b.txt"))

    def test_server_texts_reach_standard_error_escaped(self):
        # (user, directory, exit code, what standard error holds: the server's text escaped)
        cases = [
            # a name with ESC, CSI (U+009B) and BEL that cannot be entered: a problem line
            ("ctlname", "/misc", 3, b"kelvorftp-cli: incomplete: /misc/\\x1B[31mred"),
            # PWD names a directory of control characters, which CWD refuses: the job's message
            ("ctlpwd", "/pub", 1, b'"/\\x1B]0;owned\\x07\\x1B[2J"'),
        ]
        for user, directory, code, shown in cases:
            with self.subTest(user=user):
                p = run(["-o", host_path(os.path.join(self.tmp, "x.txt")),
                         text(SCRIPTED, directory, user, "x")])
                self.assertEqual(p.returncode, code, p.stderr)
                self.assertIn(shown, p.stderr)
                self.assertEqual(raw_controls(p.stderr), [], p.stderr)
                if not WINE:
                    # natively also no C1 control: U+009B is a terminal's CSI
                    err = p.stderr.decode("utf-8")
                    self.assertEqual(re.findall("[\\x80-\\x9f]", err), [], err)
                    if user == "ctlname":
                        self.assertIn(b"\\x1B[31mred\\xC2\\x9B2J\\x07: cannot enter", p.stderr)

    def test_closed_standard_streams_stay_closed(self):
        # What the job would print to a closed descriptor must not reach the FTP connection,
        # which would take the first free number. Windows keeps sockets apart from the standard
        # handles: there standard output closed must fail the job all the same. (Under Wine,
        # Wine's own descriptors take the free numbers before the program runs, and with all
        # three closed Wine itself hangs; scripts/wine-run needs standard error.)
        out = os.path.join(self.tmp, "listing.txt")
        mixed = text(SERVERS["pyftpdlib"], "/engine/mixed")
        reference = run(["-q", "-o", host_path(out), mixed])
        self.assertEqual(reference.returncode, 3, reference.stderr)
        with open(out, "rb") as f:
            expected = f.read()
        os.remove(out)
        # (closed descriptors, arguments, exit code, the listing file then holds `expected`)
        cases = [
            ((1,), ["-q", "-o", "-", text(SERVERS["pyftpdlib"], "/pub")], 1, False),
        ]
        if not WINE:
            cases += [
                ((2,), ["-o", out, mixed], 3, True),  # a problem line mid-walk, then the summary
                ((0, 1, 2), ["-o", out, mixed], 3, True),
            ]
        for closed, args, code, written in cases:
            with self.subTest(closed=closed):
                if os.path.exists(out):
                    os.remove(out)
                with tempfile.TemporaryFile() as err:  # a file: see run()
                    p = subprocess.run(command(args), stdin=subprocess.DEVNULL, stdout=err,
                                       stderr=err, timeout=60,
                                       preexec_fn=lambda: [os.close(fd) for fd in closed])
                    err.seek(0)
                    messages = err.read()
                self.assertEqual(p.returncode, code, messages)
                if 2 not in closed:
                    self.assertIn("ファイルの書き込みに失敗".encode(ENC), messages)
                if written:
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), expected)


if __name__ == "__main__":
    CLI = sys.argv[1]
    if len(sys.argv) > 3 and sys.argv[2] == "--wine":
        WINE = sys.argv[3]
        ENC = "cp932"
    if len(sys.argv) > 5 and sys.argv[4] == "--native":
        NATIVE = sys.argv[5]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
