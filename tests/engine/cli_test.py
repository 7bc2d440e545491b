#!/usr/bin/python3
"""kelvorftp-cli end to end: options, exit codes, standard input and output, messages, Ctrl+C,
closed standard streams, the default listing file's checks, server texts on the terminal.

usage: cli_test.py CLI [--wine WINE_RUN]   (servers from the fixture's KELVOR_FTP_* variables)
"""
import datetime
import json
import os
import re
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import termios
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


def strace_runs():
    """1 when strace is installed and may trace a program here."""
    if not shutil.which("strace"):
        return False
    p = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True, timeout=60)
    return p.returncode == 0


def raw_controls(data):
    """The control bytes left in `data` once its line ends are taken out."""
    return re.findall(rb"[\x00-\x1f\x7f]", data.replace(b"\r\n", b"").replace(b"\n", b""))


# What every run starts from: English messages natively (under Wine the prefix's Japanese
# locale), no password from the environment, a home without .netrc.
HOME = tempfile.mkdtemp(prefix="kelvor-cli-home-")
BASE_ENV = {k: v for k, v in os.environ.items() if k not in ("KELVORFTP_PASSWORD", "LC_MESSAGES", "LANG")}
BASE_ENV.update({"HOME": HOME, "LC_ALL": "C.UTF-8"})


def msg(english, japanese):
    """A message as the program words it in the tests' locale."""
    return japanese if WINE else english


def environment(env):
    """BASE_ENV with `env` applied, a value of None removing the variable."""
    full = dict(BASE_ENV)
    for k, v in (env or {}).items():
        if v is None:
            full.pop(k, None)
        else:
            full[k] = v
    return full


def run(args, stdin=None, timeout=120, env=None):
    env = environment(env)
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
        # natively the tree's pieces are tree(1)'s, four columns each (narrow glyphs)
        if not WINE:
            items = [i.replace("│  ", "│   ").replace("├─", "├── ").replace("└─", "└── ")
                     for i in items]
        return b"".join(i.encode(ENC) + self.eol for i in items)

    def viewer_stub(self):
        """A PATH whose xdg-open only notes the file it was given, in viewer.log."""
        bin_dir = os.path.join(self.tmp, "bin")
        os.mkdir(bin_dir)
        stub = os.path.join(bin_dir, "xdg-open")
        with open(stub, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >>%s\n' % os.path.join(self.tmp, "viewer.log"))
        os.chmod(stub, 0o755)
        return bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")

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
            (["--no-fast-paths=1", connection], "--no-fast-paths takes no value"),
            (["--no-f", connection], "ambiguous option --no-f"),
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
                err = p.stderr.replace(b"\r", b"")
                if WINE:
                    # the Windows build runs in the prefix's Japanese locale: the texts are
                    # Japanese there (test_usage_and_help_speak_the_run_language has them)
                    self.assertTrue(err.startswith(b"kelvorftp-cli: "), err)
                    self.assertNotIn(message.encode(), err)
                    self.assertIn(msg("examples:", "例:").encode(ENC), err)
                else:
                    self.assertIn(("kelvorftp-cli: %s\n" % message).encode(), err)

    def test_help_and_version(self):
        usage = msg("usage: kelvorftp-cli", "使い方: kelvorftp-cli").encode(ENC)
        for args, expected in ((["--help"], usage), (["-h"], usage), (["-q", "-h", "--bogus"], usage),
                               (["--version"], b"0.0.1")):
            with self.subTest(args=args):
                p = run(args)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertIn(expected, p.stdout)

    def test_usage_and_help_speak_the_run_language(self):
        # One run, one language: --help and the usage errors in Japanese where the fatal errors
        # are, in English under LC_ALL=C whatever LANG says.
        if WINE:
            self.skipTest("natively: the Windows build's locale is the prefix's")
        ja = {"LC_ALL": None, "LANG": "ja_JP.UTF-8"}
        c = {"LC_ALL": "C", "LANG": "ja_JP.UTF-8"}
        shell_ate = "127.0.0.1:2121user/pubpassword"  # 127.0.0.1:2121\user\/pub\password unquoted
        examples_ja = ("例: kelvorftp-cli 'ftp://user@127.0.0.1:2121/pub'\n"
                       "    kelvorftp-cli '127.0.0.1:2121\\user\\/pub\\password'\n"
                       "(詳しくは kelvorftp-cli --help)\n")
        examples = ("examples: kelvorftp-cli 'ftp://user@127.0.0.1:2121/pub'\n"
                    "          kelvorftp-cli '127.0.0.1:2121\\user\\/pub\\password'\n"
                    "(see kelvorftp-cli --help)\n")
        english = ["usage:", "Writes the listing", "exit codes:", "unknown option", "bad port",
                   "backslashes", "unknown glyphs", "examples:", "(see kelvorftp-cli --help)"]
        # (arguments, environment, exit code, what standard output or (exit 2) standard error
        # holds, or equals when it is one text ending in a line end)
        cases = [
            (["--help"], ja, 0, ["使い方: kelvorftp-cli [オプション] [--] URL|CONNECTION_TEXT|-\n",
                                 "(既定: utf-8)\n", "(既定: passive)\n", "終了コード:\n"]),
            (["--bogus", "x"], ja, 2, "kelvorftp-cli: 不明なオプションです: --bogus\n" + examples_ja),
            (["ftp://u:secret@127.0.0.1:99999/pub"], ja, 2,
             'kelvorftp-cli: URL のポート "99999" が正しくありません (1 から 65535 までの数)\n' +
             examples_ja),
            ([shell_ate], ja, 2, ["kelvorftp-cli: 接続テキストには \\ が 2 つ以上必要です: ",
                                  examples_ja]),
            (["--glyphs", "bold", "a\\b\\c"], ja, 2,
             'kelvorftp-cli: 不明な罫線の種類 "bold" です (wide、narrow、ascii)\n' + examples_ja),
            (["--help"], c, 0, ["usage: kelvorftp-cli [options] [--] URL|CONNECTION_TEXT|-\n",
                                "exit codes:\n"]),
            (["--bogus", "x"], c, 2, "kelvorftp-cli: unknown option --bogus\n" + examples),
            (["ftp://u:secret@127.0.0.1:99999/pub"], c, 2,
             'kelvorftp-cli: bad port "99999" in the URL (a number from 1 to 65535)\n' + examples),
            ([shell_ate], c, 2, ["kelvorftp-cli: a connection text has at least two backslashes, "
                                 "server\\account\\directory[\\password] (unquoted, the shell takes "
                                 "them away), or use a URL\n" + examples]),
            (["--glyphs", "bold", "a\\b\\c"], c, 2,
             'kelvorftp-cli: unknown glyphs "bold" (wide, narrow or ascii)\n' + examples),
        ]
        helps = {}
        for args, env, code, expected in cases:
            japanese = env is ja
            with self.subTest(args=args, japanese=japanese):
                p = run(args, env=env)
                self.assertEqual(p.returncode, code, p.stderr)
                shown = (p.stdout if code == 0 else p.stderr).decode("utf-8")
                self.assertEqual(p.stderr if code == 0 else p.stdout, b"")
                if isinstance(expected, str):
                    self.assertEqual(shown, expected)
                for part in expected if isinstance(expected, list) else []:
                    self.assertIn(part, shown)
                if japanese:
                    # not a word of English prose: three lower-case words in a row are a sentence
                    self.assertEqual(re.findall(r"\b[a-z]{2,} [a-z]{2,} [a-z]{2,}\b", shown), [])
                    for phrase in english:
                        self.assertNotIn(phrase, shown)
                else:
                    self.assertTrue(shown.isascii(), shown)
                self.assertNotIn("secret", shown)
                if args == ["--help"]:
                    helps[japanese] = shown
        # the Japanese help names every option, variable and placeholder the English one does
        for pattern in (r"--[a-z0-9][a-z0-9-]*", r"\b[A-Z][A-Z0-9_]{3,}\b"):
            with self.subTest(pattern=pattern):
                self.assertEqual(set(re.findall(pattern, helps[True])),
                                 set(re.findall(pattern, helps[False])))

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
                self.assertEqual(msg("entries written to", "に書き込みました").encode(ENC) in p.stderr,
                                 not quiet, p.stderr)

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
        # The inetd-style ftpds take 40 ms a listing (their 226 waits for the ACK of their
        # 150), and Twisted's LIST shows links as directories, loop -> . too: for them the
        # walks tree instead of the whole one.
        slow = ("/walks", "/engine/mixed", "/pub")
        for name, address in sorted(SERVERS.items()):
            for root in (slow if name in ("inetutils", "twisted") or name.startswith("inftpd") else roots):
                for mode in ([], ["--list", "--dirs"]):
                    extra = mode + ["--file-dates", "--dir-dates", "--sizes", "-q", "-o", "-"]
                    with self.subTest(server=name, root=root, mode=mode):
                        # the sequential walk with the fast paths off, against the walk over
                        # one and over eight connections with them on
                        one = run(["--connections", "1", "--no-fast-paths"] + extra +
                                  [text(address, root)])
                        for connections in ("1", "8"):
                            many = run(["--connections", connections] + extra +
                                       [text(address, root)])
                            self.assertEqual(many.returncode, one.returncode, many.stderr)
                            self.assertEqual(many.stdout, one.stdout)
                            self.assertEqual(sorted(many.stderr.splitlines()),
                                             sorted(one.stderr.splitlines()))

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
        self.assertEqual(p.stdout, "/pub/docs\n├── a.txt\n└── b.txt\n".encode("utf-8"))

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

    def raw_lines(self, *items):
        """Lines exactly as given, whatever the glyph set."""
        return b"".join(i.encode(ENC) + self.eol for i in items)

    def check_json(self, out):
        """JSON Lines of /engine/mixed: every line an object, in walk order, one problem."""
        self.assertTrue(out.endswith(b"\n"), out[-50:])
        rows = [json.loads(line) for line in out.decode("utf-8").split("\n")[:-1]]
        self.assertEqual([(r["path"], r["type"]) for r in rows],
                         [("/engine/mixed/locked", "dir"), ("/engine/mixed/locked", "error"),
                          ("/engine/mixed/open", "dir"), ("/engine/mixed/open/f.txt", "file"),
                          ("/engine/mixed/z.txt", "file")])
        for r in rows:
            self.assertEqual(r["name"], r["path"].rsplit("/", 1)[1])
            if r["type"] == "error":
                self.assertIn("cannot enter the directory", r["message"])
                continue
            self.assertEqual(r["depth"], r["path"].count("/") - 2)
            self.assertIsInstance(r["size"], int)
            self.assertIn(r["mtime_precision"], ("second", "minute", "day"))
            when = datetime.datetime.fromisoformat(r["mtime"].replace("Z", "+00:00"))
            # MLSD's UTC natively; WinINet reads LIST, the server's clock, whose zone is unknown
            self.assertEqual(when.utcoffset(), None if WINE else datetime.timedelta(0))
        self.assertEqual(rows[3]["size"], 1)

    def check_list_json(self, out):
        """JSON Lines of /pub/docs from vsftpd (LIST): dates as far as the line gave them."""
        rows = [json.loads(line) for line in out.decode("utf-8").split("\n")[:-1]]
        self.assertEqual([r["name"] for r in rows], ["a.txt", "b.txt"])
        for r in rows:
            # "Apr 05  2021": a day, no time of day and so no zone
            self.assertEqual((r["mtime"], r["mtime_precision"]), ("2021-04-05", "day"))
            self.assertEqual(r["type"], "file")
            self.assertNotIn("name_bytes", r)

    def check_root_list(self, out):
        # "/x" below the root, not the GUI's "//x"
        self.assertEqual(out, self.lines("/", "/misc", "/misc/sub", "/pub", "/pub/docs", "/slow",
                                         "/steady"))

    def test_what_a_new_user_types(self):
        # Connection forms, the password's sources and their order, each failure's cause per
        # locale, where the listing goes, glyph sets, JSON and NUL-ended paths.
        address = SERVERS["pyftpdlib"]
        host, port = address.rsplit(":", 1)

        def url(user=USER, password=PASSWORD, path="/pub/docs", server=address):
            info = user + (":" + password if password is not None else "") + "@" if user else ""
            return "ftp://%s%s%s" % (info, server, path)

        no_password = "%s\\%s\\/pub/docs" % (address, USER)
        docs = self.lines("/pub/docs", "├─a.txt", "└─b.txt")
        pub = ("/pub", "├─docs", "│  ├─a.txt", "│  └─b.txt", "└─readme.txt")
        out = os.path.join(self.tmp, "out.txt")
        ja = {"LC_ALL": None, "LANG": "ja_JP.UTF-8"}
        wrong_netrc = ("machine %s login %s password wrong\n" % (host, USER), 0o600)
        right_netrc = ("machine %s login %s password %s\n" % (host, USER, PASSWORD), 0o600)
        login_failed = msg("login failed: 530 ", "ログインに失敗しました: 530 ")
        refused = msg("cannot connect to 127.0.0.1:1: connection refused",
                      "127.0.0.1:1 に接続できません: 接続を拒否されました")
        # (what it shows, arguments, environment, ~/.netrc (text, mode), exit code, standard
        # output (bytes, a check, or None), texts standard error holds, texts it must not hold,
        # native only)
        cases = [
            # 1: forms; the password's sources in their order
            ("URL", [url()], {}, None, 0, docs, [], [], False),
            ("URL with %-escapes", [url("kel%76or", "kelvor%2Dpw", "/pub/doc%73")], {}, None, 0,
             docs, [], [], False),
            ("text's password first", [text(address, "/pub/docs")],
             {"KELVORFTP_PASSWORD": "wrong"}, wrong_netrc, 0, docs, [], [], False),
            ("KELVORFTP_PASSWORD next", [no_password], {"KELVORFTP_PASSWORD": PASSWORD},
             wrong_netrc, 0, docs, [], [], False),
            ("KELVORFTP_PASSWORD before .netrc", [url(password=None)],
             {"KELVORFTP_PASSWORD": "wrong"}, right_netrc, 1, b"", [login_failed], [], False),
            (".netrc next", [no_password], {}, right_netrc, 0, docs, [], [], True),
            (".netrc's default entry names the user too", [url(user="")], {},
             ("machine 127.0.0.99 login x password y\ndefault login %s password %s\n"
              % (USER, PASSWORD), 0o600), 0, docs, [], [], True),
            (".netrc others may read is not used", [no_password], {},
             (right_netrc[0], 0o644), 1, b"",
             ["warning: not using %s/.netrc: other users may read it" % HOME, login_failed], [],
             True),
            ("no user: anonymous", [url(user="")], {}, None, 1, b"",
             [login_failed + "Anonymous access not allowed."], [], False),
            ("no password, no terminal", [no_password], {}, None, 1, b"", [login_failed], [],
             False),
            ("the shell took the backslashes", [address + USER + "/pub/docs" + PASSWORD], {},
             None, 2, b"", [msg("at least two backslashes", "\\ が 2 つ以上必要です"),
                            msg("examples: kelvorftp-cli", "例: kelvorftp-cli"),
                            "ftp://user@127.0.0.1:2121/pub", "127.0.0.1:2121\\user\\/pub\\password"],
             [PASSWORD], False),
            ("IPv6 in brackets", ["ftp://u:secret@[::1]:1/pub"], {}, None, 1, b"",
             [msg("cannot connect to [::1]:1: connection refused", "[::1]:1 に接続できません")],
             ["secret"], True),
            ("a URL's ;type=d lists", [url(path="/pub/docs;type=d")], {}, None, 0, docs, [], [],
             False),
            ("a URL's ;type=i names a file", [url(path="/pub/docs;type=i")], {}, None, 2, b"",
             [msg('";type=i" names a file to fetch', '";type=i" はファイルを取得する指定です')], [],
             False),
            ("a URL with a query", [url(path="/pub/docs?x=1")], {}, None, 2, b"",
             [msg("holds '?' or '#'", "URL に '?' か '#' があります")], [], False),
            ("an output file that cannot be made says why",
             ["-o", host_path(os.path.join(self.tmp, "missing", "out.txt")), url()], {}, None, 1,
             b"", ["for writing: "], [], True),
            ("IPv6 without its bracket", ["ftp://u:secret@[::1/pub"], {}, None, 2, b"",
             [msg("no closing ']'", "閉じる ']' がありません")], ["secret"], False),
            ("a backslash in the path is a byte of a name", [url(path="/engine/back%5Cslash")],
             {}, None, 0, self.lines("/engine/back\\x5Cslash", "└─inside.txt"), [], [], False),
            ("a backslash in the password is a byte of it", [url(password="kelvor%5Cpw")], {},
             None, 1, b"", [login_failed], ["backslash", "kelvor\\pw"], False),
            ("anonymous takes the usual password, not KELVORFTP_PASSWORD",
             [url("ftp", None, "/", SCRIPTED)], {"KELVORFTP_PASSWORD": "from-the-environment"},
             None, 1, b"", ["Got password: anonymous@"], ["from-the-environment"], False),
            (".netrc: entries after a macro are read", [no_password], {},
             ("macdef init\nls\ncd pub\n\nmachine %s login %s password %s\n"
              % (host, USER, PASSWORD), 0o600), 0, docs, [], [], True),
            (".netrc that is a FIFO is not read", [no_password], {}, (None, 0o600), 1, b"",
             ["not a regular file", login_failed], [], True),
            # a password sent in the clear where TLS was allowed is said once; not for an
            # anonymous login nor with --no-tls
            ("a password in the clear is said", [url()], {}, None, 0, docs,
             ["warning: the server offers no TLS: the password went in the clear"], [], True),
            ("--no-tls: the clear is asked for", ["--no-tls", url()], {}, None, 0, docs, [],
             ["in the clear"], True),
            ("anonymous: nothing to say", [url("ftp", None, "/", SCRIPTED)], {}, None, 1, b"", [],
             ["in the clear"], True),
            # 2: each failure's cause, in English or Japanese, never question marks
            ("wrong password", [url(password="secret")], {}, None, 1, b"",
             [login_failed + "Authentication failed."], ["secret"], False),
            ("wrong password, LANG=ja", [url(password="secret")], ja, None, 1, b"",
             ["ログインに失敗しました: 530 Authentication failed."], ["secret"], True),
            ("LC_MESSAGES before LANG", [url(password="secret")],
             {"LC_ALL": None, "LC_MESSAGES": "ja_JP.UTF-8", "LANG": "C.UTF-8"}, None, 1, b"",
             ["ログインに失敗しました: 530"], [], True),
            ("LC_ALL first, the C locale", [url(password="secret")],
             {"LC_ALL": "C", "LANG": "ja_JP.UTF-8"}, None, 1, b"", ["login failed: 530"], ["?"],
             True),
            # Japanese asked for where the terminal can show ASCII only: English, not "???"
            ("Japanese on an ASCII terminal", [url(password="secret")],
             {"LC_ALL": None, "LC_MESSAGES": "ja_JP.UTF-8", "LANG": None, "LC_CTYPE": "C"}, None, 1,
             b"", ["login failed: 530"], ["?"], True),
            ("refused", [url("u", "secret", "/", "127.0.0.1:1")], {}, None, 1, b"", [refused],
             ["secret"], False),
            ("refused, LANG=ja", [url("u", "secret", "/", "127.0.0.1:1")], ja, None, 1, b"",
             ["127.0.0.1:1 に接続できません: 接続を拒否されました"], [], True),
            # '!' is no host name character: the resolver refuses it without asking a server
            ("unknown host", [url("u", "secret", "/", "bad!host")], {}, None, 1, b"",
             [msg('cannot resolve host "bad!host": ', 'ホスト名 "bad!host" を解決できません: ')],
             ["secret"], False),
            ("port 99999, text", ["%s:99999\\u\\/pub\\secret" % host], {}, None, 2, b"",
             [msg('bad port in "%s:99999" (a number from 1 to 65535)' % host,
                  '"%s:99999" のポートが正しくありません' % host)], ["secret"], False),
            ("port 99999, URL", [url("u", "secret", "/", host + ":99999")], {}, None, 2, b"",
             [msg('bad port "99999" in the URL', 'URL のポート "99999" が正しくありません')],
             ["secret"], False),
            ("time-out", [text(SCRIPTED, "/", "stall", "x")], {"KELVOR_FTP_TIMEOUT_MS": "1000"},
             None, 1, b"", ["cannot connect to %s: timed out" % SCRIPTED], [], True),
            ("directory not found", [url(path="/missing")], {}, None, 1, b"",
             [msg('cannot enter the directory "/missing": 550 ',
                  'ディレクトリ "/missing" に入れません: 550 ')], [], False),
            # 8: the trace never shows the password
            ("trace", [no_password], {"KELVOR_FTP_TRACE": "1", "KELVORFTP_PASSWORD": PASSWORD},
             None, 0, docs, ["PASS"], [PASSWORD], True),
            # 5: standard output by default, -o, --open
            ("-o FILE", ["-o", host_path(out), url()], {}, None, 0, b"",
             [msg(" entries written to " + host_path(out), " 件を %s に書き込みました" % host_path(out))],
             [], False),
            ("--open needs a file", ["--open", "-o", "-", url()], {}, None, 2, b"",
             [msg("--open needs a listing file", "--open には一覧のファイルが必要です")], [], False),
            # 6: glyph sets
            ("glyphs by default", [url(path="/pub")], {}, None, 0, self.lines(*pub), [], [], False),
            ("--glyphs wide", ["--glyphs", "wide", url(path="/pub")], {}, None, 0,
             self.raw_lines(*pub), [], [], False),
            ("--glyphs ascii", ["--glyphs", "ascii", url(path="/pub")], {}, None, 0,
             self.raw_lines("/pub", "|-- docs", "|   |-- a.txt", "|   `-- b.txt", "`-- readme.txt"),
             [], [], False),
            ("--glyphs bold", ["--glyphs", "bold", url()], {}, None, 2, b"",
             [msg('unknown glyphs "bold" (wide, narrow or ascii)', '不明な罫線の種類 "bold" です')],
             [], False),
            # 7: JSON Lines, NUL-ended paths, "/x" at the root
            ("--json", ["--json", url(path="/engine/mixed")], {}, None, 3, self.check_json, [], [],
             False),
            # LIST gives the server's clock, to the day for old files: no zone, no invented time
            ("--json of a LIST server", ["--json", "--server-time-zone", "+09:00",
                                         url(path="/pub/docs", server=SERVERS["vsftpd"])], {},
             None, 0, self.check_list_json, [], [], True),
            ("--server-time-zone bad", ["--json", "--server-time-zone", "Asia/Tokyo", url()], {},
             None, 2, b"", [msg('bad --server-time-zone "Asia/Tokyo"',
                                '--server-time-zone の "Asia/Tokyo" が正しくありません')], [], False),
            ("--print0", ["--list", "-0", url(path="/pub")], {}, None, 0,
             b"/pub/docs/a.txt\0/pub/docs/b.txt\0/pub/readme.txt\0", [], [], False),
            ("--print0 without --list", ["--print0", url()], {}, None, 2, b"",
             [msg("--print0 needs --list", "--print0 には --list が必要です")], [], False),
            # (the scripted server's small tree: Wine's WinINet takes 10 ms an entry)
            ("--list at the root", ["--list", "--dirs", "--no-files",
                                    url("noext", "x", "/", SCRIPTED)], {}, None, 0,
             self.check_root_list, [], [], False),
        ]
        netrc = os.path.join(HOME, "_netrc" if WINE else ".netrc")
        for what, args, env, netrc_file, code, stdout, err_has, err_lacks, native in cases:
            if native and WINE:
                continue  # the environment's locale, ~/.netrc and the trace: native only
            with self.subTest(what):
                for path in (netrc, out, os.path.join(self.tmp, "KelvorFTP_Temp.txt")):
                    if os.path.exists(path):
                        os.remove(path)
                if netrc_file and netrc_file[0] is None:
                    os.mkfifo(netrc, netrc_file[1])  # opening it would wait for a writer
                elif netrc_file:
                    with open(netrc, "w") as f:
                        f.write(netrc_file[0])
                    os.chmod(netrc, netrc_file[1])
                p = run(args, env=dict(env, XDG_RUNTIME_DIR=self.tmp), timeout=60)
                self.assertEqual(p.returncode, code, p.stderr)
                if callable(stdout):
                    stdout(p.stdout)
                else:
                    self.assertEqual(p.stdout, stdout)
                err = p.stderr.replace(b"\r\n", b"\n").decode(ENC, "replace")
                for t in err_has:
                    self.assertIn(t, err)
                for t in err_lacks:
                    self.assertNotIn(t, err)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "KelvorFTP_Temp.txt")))
                if what == "-o FILE":
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), docs)
        if os.path.exists(netrc):
            os.remove(netrc)

    def test_what_tree_rclone_and_lftp_users_reach_for(self):
        # --max-depth, --exclude, -a, --dirsfirst, -H: the depth, the names left out, the names
        # a server hides, the order, the sizes (the count line: the terminal test below)
        def url(path, server="pyftpdlib"):
            return "ftp://%s:%s@%s%s" % (USER, PASSWORD, SERVERS[server], path)

        patterns_left = ("/patterns", "├─noext", "├─sub", "│  └─k.html", "├─UPPER.HTML", "└─w.txt")
        hidden = self.lines("/hidden", "├─.dotdir", "│  ├─.inner", "│  └─seen", "├─.dotfile",
                            "└─visible")
        # (what, arguments, exit code, standard output, texts standard error holds, where: None
        # both builds, "native" or "windows")
        cases = [
            ("--max-depth 1", ["--max-depth", "1", url("/pub")], 0,
             self.lines("/pub", "├─docs", "└─readme.txt"), [], None),
            # a level that cannot be entered is no problem when it is not to be entered
            ("--max-depth above a refused directory", ["--max-depth=1", url("/engine/mixed")], 0,
             self.lines("/engine/mixed", "├─locked", "├─open", "└─z.txt"), [], None),
            ("--max-depth 0", ["--max-depth", "0", url("/pub")], 2, b"",
             [msg('--max-depth needs a number of levels, 1 or more, not "0"',
                  '--max-depth の "0" は 1 以上の階層の数ではありません')], None),
            ("--max-depth without a number", ["--max-depth"], 2, b"",
             [msg("--max-depth needs a number of levels, 1 or more",
                  "--max-depth には 1 以上の階層の数を指定してください")], None),
            ("--exclude twice", ["--exclude", "*.gif", "--exclude=[xy]*", url("/patterns")], 0,
             self.lines(*patterns_left), [], None),
            ("--exclude a directory: not entered", ["--exclude", "lock?d", url("/engine/mixed")], 0,
             self.lines("/engine/mixed", "├─open", "│  └─f.txt", "└─z.txt"), [], None),
            ("--exclude without a pattern", ["--exclude=", url("/pub")], 2, b"",
             [msg("--exclude needs a pattern", "--exclude にはパターンが必要です")], None),
            ("--dirsfirst", ["--dirsfirst", "--exclude", "[wxyz]*", url("/patterns")], 0,
             self.lines("/patterns", "├─sub", "│  └─k.html", "├─noext", "└─UPPER.HTML"), [], None),
            ("-H turns the sizes on", ["-H", url("/pub")], 0,
             self.lines("/pub", "├─docs", "│  ├─a.txt\t3", "│  └─b.txt\t1000",
                        "└─readme.txt\t12"), [], None),
            # (WinINet misreads sizes of 2 GiB and more)
            ("--human-readable", ["--list", "--human-readable", "--exclude", "*[!n]",
                                  url("/kinds")], 0,
             self.lines("/kinds/five.bin\t5.0G", "/kinds/two-gib-plus.bin\t2.0G"), [], "native"),
            # vsftpd's LIST hides dot files unless asked with LIST -a; MLSD lists them anyway
            ("vsftpd hides dot files", [url("/hidden", "vsftpd")], 0,
             self.lines("/hidden", "└─visible"), [], None),
            ("-a", ["-a", url("/hidden", "vsftpd")], 0, hidden, [], "native"),
            ("--all over one connection", ["--all", "--connections", "1", url("/hidden", "vsftpd")],
             0, hidden, [], "native"),
            ("MLSD lists them without -a", [url("/hidden", "pyftpdlib")], 0, hidden, [], "native"),
            ("-a where WinINet lists", ["-a", url("/hidden", "vsftpd")], 2, b"",
             ["-a: " + msg("this build cannot ask the server for hidden names",
                           "このビルドはサーバに隠された名前を求められません")], "windows"),
        ]
        for what, args, code, stdout, err_has, where in cases:
            if where == ("windows" if not WINE else "native"):
                continue
            with self.subTest(what):
                p = run(["-q", "--no-tls"] + args)
                self.assertEqual(p.returncode, code, p.stderr)
                self.assertEqual(p.stdout, stdout)
                err = p.stderr.replace(b"\r\n", b"\n").decode(ENC, "replace")
                for t in err_has:
                    self.assertIn(t, err)

    def test_open_without_o_writes_the_temporary_file_and_opens_it(self):
        if WINE:
            self.skipTest("natively: xdg-open found on PATH")
        p = run(["--open", "ftp://%s:%s@%s/pub/docs" % (USER, PASSWORD, SERVERS["pyftpdlib"])],
                env={"XDG_RUNTIME_DIR": self.tmp, "PATH": self.viewer_stub()})
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, b"")
        listing = os.path.join(self.tmp, "KelvorFTP_Temp.txt")
        with open(listing, "rb") as f:
            self.assertEqual(f.read(), self.lines("/pub/docs", "├─a.txt", "└─b.txt"))
        deadline = time.time() + 30
        log = os.path.join(self.tmp, "viewer.log")
        while not os.path.exists(log) and time.time() < deadline:
            time.sleep(0.05)
        with open(log) as f:
            self.assertEqual(f.read(), listing + "\n")

    def test_ctrl_c_while_connecting_ends_at_once(self):
        # 4: a server that takes the connection and never greets
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(60)
        address = "127.0.0.1:%d" % listener.getsockname()[1]
        proc = subprocess.Popen(command(["-q", text(address, "/")]), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=environment(None))
        try:
            held, _ = listener.accept()
            self.addCleanup(held.close)
            time.sleep(0.2)  # the client now waits for the greeting; no deadline depends on it
            sent = time.time()
            proc.send_signal(signal.SIGINT)
            self.assertEqual(proc.wait(timeout=30), 130)
            self.assertLess(time.time() - sent, 8.0 if WINE else 5.0)  # far below the 30 s wait
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def test_help_man_page_and_completion_name_every_option(self):
        # 8: every long option of the parser and every variable the program reads, documented
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

        def read(*parts):
            with open(os.path.join(root, *parts), encoding="utf-8") as f:
                return f.read()

        options = re.findall(r'\{"([a-z0-9-]+)", (?:no|required)_argument', read("cli", "arguments.cpp"))
        self.assertIn("json", options)
        variables = set(re.findall(r'getenv\("([A-Z_]+)"\)', read("nativeftp", "remote_ftpc.cpp") +
                                   read("posix", "kernel.cpp") + read("cli", "login.cpp") +
                                   read("cli", "messages.cpp")))
        variables |= {"LC_ALL", "LC_MESSAGES", "LANG"}
        self.assertIn("KELVOR_FTP_TRACE", variables)
        p = run(["--help"])
        self.assertEqual(p.returncode, 0)
        help_text = p.stdout.decode(ENC)
        man = read("cli", "kelvorftp-cli.1").replace("\\-", "-")
        completion = read("cli", "kelvorftp-cli.bash")
        for name in options:
            with self.subTest(option=name):
                self.assertIn("--" + name, help_text)
                self.assertIn("--" + name, man)
                self.assertIn("--" + name, completion)
        for name in sorted(variables):
            with self.subTest(variable=name):
                self.assertIn(name, help_text)
                self.assertIn(name, man)
        if not WINE and shutil.which("groff"):
            g = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z",
                                os.path.join(root, "cli", "kelvorftp-cli.1")],
                               capture_output=True, timeout=60)
            self.assertEqual(g.stderr, b"")

    def test_install_puts_the_program_man_page_and_completion_in_place(self):
        if WINE:
            self.skipTest("native: cmake --install of the build")
        build = os.path.dirname(os.path.dirname(os.path.abspath(CLI)))
        prefix = os.path.join(self.tmp, "prefix")
        p = subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--component", "cli"],
                           capture_output=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        for path in ("bin/kelvorftp-cli", "share/man/man1/kelvorftp-cli.1",
                     "share/bash-completion/completions/kelvorftp-cli"):
            with self.subTest(path=path):
                self.assertTrue(os.path.isfile(os.path.join(prefix, path)))
        installed = os.path.join(prefix, "bin/kelvorftp-cli")
        self.assertTrue(os.access(installed, os.X_OK))
        with open(installed, "rb") as f:
            self.assertNotIn(b".symtab", f.read(), "installed stripped")

    def on_terminal(self, args, stdout_to_terminal=True, typed=None, wrapper=(), code=0):
        """Runs the program with standard input and error on a new pty, standard output too, or
        into a file, or into a pipe ("pipe"); `typed` (prompt, answer) answers a prompt the
        moment it shows, with the bytes typed or a signal sent to the program; `wrapper` is a
        command the program runs under. Checks the exit code and that the terminal echoes again
        afterwards; returns what the terminal showed and what the file or pipe got."""
        master, slave = os.openpty()
        # --no-tls: the servers offer none, and the warning that the password went in the clear
        # is not what the terminal cases look at
        args = ["--no-tls"] + args
        env = environment(None)
        if wrapper:
            # LeakSanitizer cannot run under ptrace (strace): the sanitizer build says so and
            # fails at exit; the leak check is the other cases' business
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        with tempfile.TemporaryFile() as file_out:
            pipe = stdout_to_terminal == "pipe"
            proc = subprocess.Popen(list(wrapper) + [CLI] + args, stdin=slave,
                                    stdout=subprocess.PIPE if pipe else
                                    slave if stdout_to_terminal else file_out,
                                    stderr=slave, env=env, start_new_session=True)
            os.close(slave)
            shown = b""
            ended = False
            deadline = time.time() + 60
            try:
                while not ended and time.time() < deadline:
                    ready, _, _ = select.select([master], [], [], 0.5)
                    if ready:
                        try:
                            chunk = os.read(master, 65536)
                        except OSError:  # EIO: every writer has closed the terminal
                            chunk = b""
                        ended = not chunk
                        shown += chunk
                    if typed and typed[0] in shown:
                        if isinstance(typed[1], bytes):
                            os.write(master, typed[1])
                        else:
                            proc.send_signal(typed[1])
                        typed = None
                self.assertTrue(ended, b"still running after 60 s, the terminal showing " + shown)
                self.assertEqual(proc.wait(timeout=30), code, shown)
                self.assertTrue(termios.tcgetattr(master)[3] & termios.ECHO, "the echo left off")
            finally:
                os.close(master)
                if proc.poll() is None:
                    os.killpg(proc.pid, signal.SIGKILL)  # a wrapper's child with it
                    proc.wait()
            if pipe:
                piped = proc.stdout.read()  # a few lines: the pipe held them
                proc.stdout.close()
                return shown, piped
            file_out.seek(0)
            return shown, file_out.read()

    def test_the_terminal_shows_a_clean_listing_and_a_clean_progress_line(self):
        if WINE:
            self.skipTest("natively: a pty")
        url = "ftp://%s:%s@%s/pub/docs" % (USER, PASSWORD, SERVERS["pyftpdlib"])
        listing = "/pub/docs\r\n├── a.txt\r\n└── b.txt\r\n".encode()
        # 3: the listing on the terminal: no progress line mixed in; tree(1)'s count line at
        # its end, there alone
        shown, _ = self.on_terminal([url])
        self.assertEqual(shown, listing + b"\r\n1 directory, 2 files\r\n")
        # the listing into a pipe (a pager, head): no progress line over it or after it
        shown, piped = self.on_terminal([url], stdout_to_terminal="pipe")
        self.assertEqual((shown, piped), (b"", listing.replace(b"\r\n", b"\n")))
        # the listing into a file: the progress line, each one replacing the last, cleared
        # before the summary
        shown, written = self.on_terminal([url], stdout_to_terminal=False)
        self.assertEqual(written, listing.replace(b"\r\n", b"\n"))
        progress = re.findall(rb"\r([^\r\n]*)\x1b\[K", shown)
        self.assertGreater(len(progress), 1, shown)
        for line in progress[:-1]:
            self.assertRegex(line, rb"^(connecting to 127\.0\.\d+\.\d+:2121\.\.\.|\d+ entries)$")
        self.assertEqual(progress[-1], b"")  # cleared
        self.assertEqual(re.sub(rb"\r[^\r\n]*\x1b\[K", b"", shown), b"")
        shown, written = self.on_terminal(["-o", "-", url, "-o", os.path.join(self.tmp, "x.txt")],
                                          stdout_to_terminal=False)
        self.assertEqual(written, b"")
        self.assertRegex(shown, rb"\r\x1b\[K\d+ entries written to .*x\.txt\r\n$")

    def test_a_tree_on_a_terminal_ends_with_the_count_line_tree_prints(self):
        # tree(1)'s "N directories, M files" after a blank line, the root counted once anything
        # is listed below it: only after a tree written to a terminal, never in list mode, JSON
        # or -0, nor into a file, nor with --noreport
        if WINE:
            self.skipTest("natively: a pty")

        def url(path, server="pyftpdlib"):
            return "ftp://%s:%s@%s%s" % (USER, PASSWORD, SERVERS[server], path)

        tree = "/pub\r\n├── docs\r\n│   ├── a.txt\r\n│   └── b.txt\r\n└── readme.txt\r\n"
        cases = [
            ("a tree", [url("/pub")], tree + "\r\n2 directories, 3 files\r\n"),
            ("what is listed is counted", ["--max-depth", "1", "--exclude", "*.txt", url("/pub")],
             "/pub\r\n└── docs\r\n\r\n2 directories, 0 files\r\n"),
            ("one of each", [url("/engine/sjis", "vsftpd")],
             "/engine/sjis\r\n└── 日本語\r\n    └── inside.txt\r\n\r\n2 directories, 1 file\r\n"),
            ("an empty directory", [url("/empty")], "/empty\r\n\r\n0 directories, 0 files\r\n"),
            ("no file lines", ["--no-files", url("/pub")],
             "/pub\r\n└── docs\r\n\r\n2 directories\r\n"),
            ("--noreport", ["--noreport", url("/pub")], tree),
            ("--list", ["--list", url("/pub")],
             "/pub/docs/a.txt\r\n/pub/docs/b.txt\r\n/pub/readme.txt\r\n"),
            ("-0", ["--list", "-0", url("/pub/docs")], "/pub/docs/a.txt\0/pub/docs/b.txt\0"),
        ]
        for what, args, expected in cases:
            with self.subTest(what):
                shown, _ = self.on_terminal(args)
                self.assertEqual(shown, expected.encode())
        with self.subTest("--json"):
            shown, _ = self.on_terminal(["--json", url("/pub/docs")])
            self.assertEqual([json.loads(line)["name"] for line in shown.split(b"\r\n")[:-1]],
                             ["a.txt", "b.txt"])
        with self.subTest("into a file"):
            path = os.path.join(self.tmp, "tree.txt")
            shown, _ = self.on_terminal(["-q", "-o", path, url("/pub")])
            self.assertEqual(shown, b"")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), tree.replace("\r\n", "\n").encode())

    def test_prompts_take_what_is_typed_the_moment_they_show(self):
        # 1 and 8: a password asked for and the connection text read from the terminal, neither
        # echoed, answered as soon as the prompt shows: the echo is off before the prompt, and
        # nothing typed after it is thrown away. Under strace each terminal call takes 200 ms
        # more, so that a late switch of the echo would come after the answer.
        if WINE:
            self.skipTest("natively: a pty")
        url = "ftp://%s:%s@%s/pub/docs" % (USER, PASSWORD, SERVERS["pyftpdlib"])
        no_password = "ftp://%s@%s/pub/docs" % (USER, SERVERS["pyftpdlib"])
        host = SERVERS["pyftpdlib"].rsplit(":", 1)[0]
        # the tree on the terminal, with tree(1)'s count line
        listing = "/pub/docs\r\n├── a.txt\r\n└── b.txt\r\n\r\n1 directory, 2 files\r\n".encode()
        asked = ("password for %s@%s: " % (USER, host)).encode()
        slowed = ["strace", "-f", "-qq", "-e", "inject=ioctl:delay_enter=200000", "-o", "/dev/null"]
        # (what, arguments, the prompt, what is typed or the signal sent, exit code, what the
        # terminal shows, under strace too)
        cases = [
            ("password", [no_password], asked, PASSWORD.encode() + b"\n", 0, asked + b"\r\n" + listing,
             True),
            ("connection text", ["-"], b"URL or connection text: ", url.encode() + b"\n", 0,
             b"URL or connection text: \r\n" + listing, True),
            # the echo comes back with the Ctrl+C's end too, and with a signal's own end
            ("Ctrl+C at the prompt", [no_password], asked, signal.SIGINT, 130, asked + b"\r\n",
             False),
            ("SIGTERM at the prompt", [no_password], asked, signal.SIGTERM, -signal.SIGTERM,
             asked, False),
        ]
        for what, args, prompt, answer, code, expected, also_slowed in cases:
            for wrapper in ([], slowed) if also_slowed else ([],):
                with self.subTest(what, slowed=bool(wrapper)):
                    if wrapper and not strace_runs():
                        self.skipTest("strace is not installed or may not trace here")
                    shown, _ = self.on_terminal(args, typed=(prompt, answer), wrapper=wrapper,
                                                code=code)
                    self.assertEqual(shown, expected)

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
        viewer_path = self.viewer_stub()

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
                p = run(["-q", "--open", text(SERVERS["pyftpdlib"], "/pub/docs")], timeout=30,
                        env={"XDG_RUNTIME_DIR": runtime, "PATH": viewer_path})
                self.assertEqual(p.returncode, code, p.stderr)
                st = os.lstat(default)
                if plant is None:
                    self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
                if kind is None:
                    with open(default, "rb") as f:
                        self.assertEqual(f.read(), listing)
                    continue
                self.assertIn(('cannot open "%s" for writing' % default).encode(), p.stderr)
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
                   [msg("/engine/mixed/locked: cannot enter the directory: ",
                        "/engine/mixed/locked: 指定ディレクトリを誤っています。")],
                   ["/engine/mixed", "├─locked"])
                  for name, address in real]
        # the connection dropped mid-listing: the walk is cut, its last line says so (Wine's
        # WinINet hands over the half listing as whole; the next directory shows the loss)
        cases.append(("scripted", SCRIPTED, "/", "dropmid", 3,
                      ["/misc: サーバとの接続が失われたため"] if WINE else ["/: "], ["/"]))
        out = os.path.join(self.tmp, "listing.txt")
        for name, address, directory, user, code, problems, head in cases:
            with self.subTest(server=name, directory=directory, user=user):
                password = PASSWORD if user == USER else "x"
                p = run(["-o", host_path(out), text(address, directory, user, password)])
                self.assertEqual(p.returncode, code, p.stderr)
                err = p.stderr.replace(b"\r\n", b"\n")
                # the run's language: English natively (the tests' C locale), Japanese under
                # the Wine prefix's
                found = re.findall(msg("^kelvorftp-cli: incomplete: (.*)$",
                                       "^kelvorftp-cli: 不完全: (.*)$").encode(ENC), err, re.M)
                self.assertEqual(len(found), len(problems), err)
                for line, start in zip(found, problems):
                    self.assertTrue(line.startswith(start.encode(ENC)), line)
                summary = re.findall(msg("^\\d+ entries written to (.*)$",
                                         "^\\d+ 件を (.*)$").encode(ENC), err, re.M)
                incomplete = msg("", " に書き込みました")
                if problems:
                    incomplete = msg(", incomplete: %d problem%s" % (len(problems),
                                                                    "s" if len(problems) > 1 else ""),
                                     " に書き込みました。不完全です: 問題 %d 件" % len(problems))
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
            ("ctlname", "/misc", 3,
             msg("kelvorftp-cli: incomplete: ", "kelvorftp-cli: 不完全: ").encode(ENC) +
             b"/misc/\\x1B[31mred"),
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
                                       stderr=err, timeout=60, env=environment(None),
                                       preexec_fn=lambda: [os.close(fd) for fd in closed])
                    err.seek(0)
                    messages = err.read()
                self.assertEqual(p.returncode, code, messages)
                if 2 not in closed:
                    self.assertIn(msg('writing "-" failed', "ファイルの書き込みに失敗").encode(ENC),
                                  messages)
                if written:
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), expected)


if __name__ == "__main__":
    CLI = sys.argv[1]
    if len(sys.argv) > 3 and sys.argv[2] == "--wine":
        WINE = sys.argv[3]
        ENC = "cp932"
        # Under Wine the Windows build meets the first three servers of the fixture; natively
        # every one of them (proftpd, the inetd-style ftpds in their locales, Twisted) too.
        SERVERS = {name: SERVERS[name] for name in ("pureftpd", "vsftpd", "pyftpdlib")
                   if name in SERVERS}
    if len(sys.argv) > 5 and sys.argv[4] == "--native":
        NATIVE = sys.argv[5]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
