#!/usr/bin/python3
"""KELVORFTP.exe under Wine and a private Xvfb, driven with xdotool as a user would.

Clicks and keys go through xdotool; what the program shows is read back with gui_probe.exe
(control texts, check states, the history list, which window is in front and what covers it,
a box's icon as the screen shows it) and from the files it writes: the listing, the viewer
stub's log and KelvorFTP.ini. Screenshots go to the artefacts folder.

Servers come from the ftp_servers fixture: KELVOR_FTP_SERVERS, KELVOR_FTP_SCRIPTED,
KELVOR_FTP_USER, KELVOR_FTP_PASSWORD.
"""

import argparse
import fcntl
import os
import shutil
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import with_display  # noqa: E402
from gui_driver import (ABORT, AUTHOR, CHOOSE_OUTPUT, CONNECTION, DIR_INFO, DIR_VIEW,  # noqa: E402
                        EXIT_BUTTON, FILE_INFO, FILE_SIZE, FILE_VIEW, HOMEPAGE, LIST_MODE,
                        LISTING_NAME, OUTPUT, PATTERN, SETTINGS_NAME, SIZE_TOGGLE, SORT, STATUS,
                        TREE_MODE, USE_PATTERN, VER_INFO, VERSION, Failure, Gui, box_text, check,
                        checked, control, cp932, enabled, history_key, inside, log, text_of)


VIEWER_KEY = "HKCR\\txtfile\\shell\\open\\command"
# How soon after a close the program must have ended: the waits a close has to cut short are
# Wine's 30 s reply time-out or longer.
CLOSE_SECONDS = 15
WINE_TXT_VIEWER = ("REG_EXPAND_SZ", "%SystemRoot%\\system32\\NOTEPAD.EXE %1")


class Scenario:
    def __init__(self, gui, servers, scripted, user, password):
        self.gui = gui
        by_name = dict(entry.split("@", 1) for entry in servers.split(","))
        self.pyftpdlib = by_name["pyftpdlib"]
        self.vsftpd = by_name["vsftpd"]
        self.scripted = scripted
        self.user = user
        self.password = password
        self.viewer_calls = 0

    def conn(self, server, directory, password=None):
        return "%s\\%s\\%s\\%s" % (server, self.user, directory, self.password if password is None else password)

    # ---- prefix set-up

    def prepare(self):
        g = self.gui
        windows_dir = g.unix_path("C:\\windows")
        temp_dir = g.wine("cmd.exe", "/c", "echo %TEMP%").strip()
        self.temp_windows = temp_dir.rstrip("\\") + "\\"
        self.settings = os.path.join(windows_dir, SETTINGS_NAME)
        self.listing = os.path.join(g.unix_path(temp_dir), LISTING_NAME)
        self.viewer_log = os.path.join(g.args.artifacts, "viewer-calls.txt")
        g.env["KELVOR_VIEWER_LOG"] = g.windows_path(self.viewer_log)
        for path in (self.settings, self.listing, self.viewer_log):
            if os.path.exists(path):
                os.remove(path)

        # The shell opens listings with our stub instead of Notepad while the test runs.
        query = g.wine("reg.exe", "query", VIEWER_KEY, "/ve", check_rc=False)
        self.saved_viewer = None
        for line in query.splitlines():
            for kind in ("REG_EXPAND_SZ", "REG_SZ"):
                if kind in line:
                    self.saved_viewer = (kind, line.split(kind, 1)[1].strip())
                    break
        if self.saved_viewer and "viewer_stub" in self.saved_viewer[1]:
            self.saved_viewer = WINE_TXT_VIEWER  # left by a run that was killed
        g.wine("reg.exe", "add", "HKCR\\.txt", "/ve", "/d", "txtfile", "/f")
        stub = g.windows_path(g.args.viewer)
        g.wine("reg.exe", "add", VIEWER_KEY, "/ve", "/d", '"%s" "%%1"' % stub, "/f")
        # Wine starts its desktop process with the first program that needs it; a probe
        # started while the program is still bringing it up can hang, so bring it up now.
        g.probe("main")
        log("prefix ready: settings %s, listing %s" % (self.settings, self.listing))

    def restore(self):
        if self.saved_viewer:
            kind, value = self.saved_viewer
            self.gui.wine("reg.exe", "add", VIEWER_KEY, "/ve", "/t", kind, "/d", value, "/f", check_rc=False)
        else:
            self.gui.wine("reg.exe", "delete", VIEWER_KEY, "/ve", "/f", check_rc=False)

    # ---- reading results

    def viewer_lines(self):
        if not os.path.exists(self.viewer_log):
            return []
        with open(self.viewer_log, "rb") as f:
            return [l for l in f.read().decode("cp932", errors="replace").splitlines() if l]

    def listing_bytes(self):
        with open(self.listing, "rb") as f:
            return f.read()

    def viewer_or_box(self):
        """"viewer" once the viewer has been started since the last count, the box while one shows."""
        if len(self.viewer_lines()) > self.viewer_calls:
            return "viewer"
        return self.gui.probe("box")

    def run_and_wait_viewer(self, main):
        """Enter in the connection field; the job ends with the stub viewer started, no box."""
        g = self.gui
        g.click(main, CONNECTION, dx=20)
        g.key("Return")
        seen = g.wait_for("the viewer to be started", self.viewer_or_box, 60)
        check(seen == "viewer", "a complete listing showed a box: %r" % (seen != "viewer" and box_text(seen)))
        self.viewer_calls = len(self.viewer_lines())
        check(self.viewer_lines()[-1].endswith('"%s%s"' % (self.temp_windows, LISTING_NAME)),
              "viewer got " + self.viewer_lines()[-1])
        g.wait_gone("progress")
        return g.probe("main")

    def expect_listing(self, expected, what):
        got = self.listing_bytes()
        if got == cp932(expected):
            return
        if len(got) < 2000:
            raise Failure("%s: listing is %r, expected %r" % (what, got, cp932(expected)))
        lines, wanted = got.split(b"\r\n"), cp932(expected).split(b"\r\n")
        at = next((i for i, (a, b) in enumerate(zip(lines, wanted)) if a != b), min(len(lines), len(wanted)))
        raise Failure("%s: %d lines, expected %d; line %d is %r, expected %r" % (
            what, len(lines), len(wanted), at + 1, lines[at:at + 1], wanted[at:at + 1]))

    # ---- the steps

    def first_start(self):
        g = self.gui
        log("first start with a connection text on the command line")
        self.text_a = self.conn(self.pyftpdlib, "/pub")
        main = g.start(self.text_a)
        check(text_of(main, CONNECTION) == self.text_a, "combo box holds " + text_of(main, CONNECTION))
        check(control(main, CONNECTION)["items"] == [], "history not empty on first start")
        check(checked(main, TREE_MODE) and not checked(main, LIST_MODE), "not in tree mode")
        check(checked(main, DIR_VIEW) and not enabled(main, DIR_VIEW), "1011 not checked and greyed")
        check(not checked(main, USE_PATTERN) and not enabled(main, PATTERN), "pattern box not off")
        check(text_of(main, PATTERN) == "*.html;*.jpg;*.gif", "pattern text " + text_of(main, PATTERN))
        check(checked(main, FILE_VIEW) and checked(main, SORT), "files or sorting off")
        check(not (checked(main, DIR_INFO) or checked(main, FILE_INFO) or checked(main, FILE_SIZE)),
              "dates or sizes on")
        check(not control(main, VER_INFO)["visible"], "version check box visible")
        check(text_of(main, OUTPUT) == self.temp_windows + LISTING_NAME, "output field " + text_of(main, OUTPUT))
        check(text_of(main, VERSION) == "Ver 0.01β", "version text " + text_of(main, VERSION))
        return main

    def size_toggle(self, compact):
        g = self.gui
        log("compact/expanded toggle")
        client = compact["client"]
        check(inside(control(compact, VERSION)["rect"], client), "version text cut off in the compact view")
        check(control(compact, PATTERN)["rect"][1] >= client[1] + client[3], "pattern row visible when compact")
        g.screenshot("main-compact")
        g.click(compact, SIZE_TOGGLE)
        # Both fields of the expanded view show their text (path, pattern) once painted.
        expanded = g.wait_window("main", lambda w: text_of(w, SIZE_TOGGLE) == "<<" and
                                 control(w, OUTPUT)["textRoom"] and control(w, PATTERN)["textRoom"], "expanded view")
        check(expanded["client"][3] > client[3], "expanding did not grow the dialog")
        check(expanded["rect"][:2] == compact["rect"][:2], "the dialog moved")
        for c in expanded["controls"]:
            if c["visible"] and c["id"] != CONNECTION:
                check(inside(c["rect"], expanded["client"]), "control %d cut off when expanded" % c["id"])
        g.screenshot("main-expanded")
        # Descenders (the p and _ of the path, the j, p and g of the pattern) keep clear of the
        # field's border: a row of background on either side of the text.
        for field in (OUTPUT, PATTERN):
            above, below = control(expanded, field)["textRoom"]
            check(above >= 1 and below >= 1, "the text of field %d touches its border: %d rows free above it, %d below"
                  % (field, above, below))
        g.click(expanded, SIZE_TOGGLE)
        again = g.wait_window("main", lambda w: text_of(w, SIZE_TOGGLE) == ">>", "compact view again")
        check(again["client"] == client, "compact size changed: %s vs %s" % (again["client"], client))
        return again

    def run_from_command_line(self, main):
        log("Enter runs the job for the command-line text")
        main = self.run_and_wait_viewer(main)
        self.expect_listing("/pub\n├─docs\n│  ├─a.txt\n│  └─b.txt\n└─readme.txt\n", "tree of /pub")
        check(text_of(main, STATUS) == "4", "running count shows " + text_of(main, STATUS))
        check(control(main, CONNECTION)["items"] == [history_key(self.text_a)], "history after one job")
        check(text_of(main, CONNECTION) == self.text_a, "combo text after the job")
        return main

    def run_typed_text(self, main):
        g = self.gui
        log("typed connection text")
        self.text_b = self.conn(self.vsftpd, "/pub/docs")
        g.type_text(main, CONNECTION, self.text_b)
        main = g.wait_window("main", lambda w: text_of(w, CONNECTION) == self.text_b, "typed text")
        main = self.run_and_wait_viewer(main)
        self.expect_listing("/pub/docs\n├─a.txt\n└─b.txt\n", "tree of /pub/docs")
        check(control(main, CONNECTION)["items"] == [history_key(self.text_b), history_key(self.text_a)],
              "history after two jobs: %s" % control(main, CONNECTION)["items"])
        return main

    def list_mode(self, main):
        g = self.gui
        log("list mode and the directory check box")
        g.click(main, LIST_MODE)
        main = g.wait_window("main", lambda w: checked(w, LIST_MODE) and enabled(w, DIR_VIEW), "list mode")
        check(not checked(main, DIR_VIEW) and not checked(main, TREE_MODE), "list mode left 1011 checked")
        main = self.run_and_wait_viewer(main)
        self.expect_listing("/pub/docs/a.txt\n/pub/docs/b.txt\n", "list without directories")

        g.click(main, DIR_VIEW)
        main = g.wait_window("main", lambda w: checked(w, DIR_VIEW), "1011 checked")
        main = self.run_and_wait_viewer(main)
        self.expect_listing("/pub/docs\n/pub/docs/a.txt\n/pub/docs/b.txt\n", "list with directories")

        g.click(main, DIR_VIEW)  # off again, then back to tree mode: the rule turns it on
        main = g.wait_window("main", lambda w: not checked(w, DIR_VIEW), "1011 unchecked")
        g.click(main, TREE_MODE)
        main = g.wait_window("main", lambda w: checked(w, TREE_MODE) and not enabled(w, DIR_VIEW), "tree mode")
        check(checked(main, DIR_VIEW), "tree mode did not check 1011")
        g.click(main, DIR_VIEW)  # greyed: clicking changes nothing
        main = g.probe("main")
        check(checked(main, DIR_VIEW), "greyed 1011 changed")
        return main

    def pattern_listing(self, main):
        g = self.gui
        log("pattern listing")
        main = g.expand(main)
        g.click(main, USE_PATTERN)
        main = g.wait_window("main", lambda w: enabled(w, PATTERN), "pattern field enabled")
        g.type_text(main, PATTERN, "b*;r*")
        g.type_text(main, CONNECTION, self.text_a)
        main = g.wait_window("main", lambda w: text_of(w, PATTERN) == "b*;r*" and text_of(w, CONNECTION) == self.text_a,
                             "pattern and connection typed")
        main = self.run_and_wait_viewer(main)
        self.expect_listing("/pub\n├─docs\n│  └─b.txt\n└─readme.txt\n", "pattern b*;r*")
        check(control(main, CONNECTION)["items"] == [history_key(self.text_a), history_key(self.text_b)],
              "history after the pattern job")
        g.click(main, USE_PATTERN)  # off again: the next jobs list everything
        return g.wait_window("main", lambda w: not enabled(w, PATTERN), "pattern field greyed")

    def check_box(self, box, name, icon="warning"):
        """A box of the job's: its caption and icon, owned by the progress dialog, in front and
        uncovered (the icon is read from the screen, so nothing may lie over it either)."""
        check(box["title"] == "KELVORFTP", "%s: box caption %s" % (name, box["title"]))
        check(box["owner"] == "progress", "%s: box owned by %s, not the progress dialog" % (name, box["owner"]))
        check(box["icon"] == icon, "%s: the box shows the %s icon, not the %s one" % (name, box["icon"], icon))
        check(box["coveredBy"] == [], "%s: the box lies under %s" % (name, box["coveredBy"]))
        check(box["foreground"], "%s: the box is not the foreground window" % name)

    def failure(self, main, text, expected_message, name, output=None, icon="warning"):
        """A job that fails: its box stands over the progress dialog, then both close."""
        g = self.gui
        history = control(main, CONNECTION)["items"]
        if output is not None:
            g.type_text(main, OUTPUT, output)
        g.type_text(main, CONNECTION, text)
        main = g.wait_window("main", lambda w: text_of(w, CONNECTION) == text and
                             (output is None or text_of(w, OUTPUT) == output), "failing text typed")
        g.key("Return")
        box = g.wait_window("box", what="message box: " + name, timeout=60)
        self.check_box(box, name, icon)
        message = box_text(box).replace("\r\n", "\n")
        check(expected_message(message), "%s: box says %r" % (name, message))
        check(g.probe("progress") is not None, "progress dialog gone while its box is open")
        # No count of an earlier job beside the box: this job has none.
        status = text_of(g.probe("main"), STATUS)
        check(not status.isdigit(), "%s: the status shows %r, an earlier job's count, beside the box" % (name, status))
        if name == "wrong password":
            g.screenshot("message-box")
        g.click(box, 1)  # OK
        g.wait_gone("box")
        g.wait_gone("progress", timeout=10)
        main = g.probe("main")
        check(control(main, CONNECTION)["items"] == history, "%s changed the history" % name)
        check(text_of(main, CONNECTION) == text, "%s: combo text now %r" % (name, text_of(main, CONNECTION)))
        check(text_of(main, STATUS) == "", "%s: the status reads %r after the job" % (name, text_of(main, STATUS)))
        return main

    def failures(self, main):
        log("failure paths")
        check(text_of(main, STATUS).isdigit(), "no count of the last job in the status: %r" % text_of(main, STATUS))
        head = "サーバ名\\アカウント\\ディレクトリ\\パスワード "
        main = self.failure(main, "", lambda m: m == head + "が記入されていません。\n\\マーク区切りにて、これらの情報を入力してください。",
                            "empty text")
        main = self.failure(main, "%s\\%s\\/pub" % (self.pyftpdlib, self.user),
                            lambda m: m == head + "の記入が正しくありません。\nパスワードを入力してください。", "two separators")
        wrong = "wrong-pw9"
        main = self.failure(main, self.conn(self.vsftpd, "/pub", wrong),
                            lambda m: m == "接続エラー。\n入力情報を確認してください。\nServer:[%s]\nAccount:[%s]\nPassword:[%s]"
                            % (self.vsftpd, self.user, "*" * len(wrong)), "wrong password")
        main = self.failure(main, self.conn(self.pyftpdlib, "/no-such-dir"),
                            lambda m: m == "指定されたディレクトリパスは有効ではありません。\n\"/no-such-dir\"", "missing directory")
        main = self.gui.expand(main)  # the output field is in the expanded view
        bad_output = "C:\\no-such-folder\\out.txt"
        main = self.failure(main, self.text_a,
                            lambda m: m == "ファイルの書き込みオープンに失敗\n\"%s\"" % bad_output, "unwritable output",
                            bad_output, icon="error")
        self.gui.type_text(main, OUTPUT, self.temp_windows + LISTING_NAME)
        main = self.gui.wait_window("main", lambda w: text_of(w, OUTPUT) == self.temp_windows + LISTING_NAME,
                                    "output path restored")
        check(len(self.viewer_lines()) == self.viewer_calls, "a failed job started the viewer")
        return self.failing_viewer(main)

    def failing_viewer(self, main):
        """The shell cannot start the .txt viewer: the listing is written, and one box, the
        job's own, says so; the shell shows none of its own, before it or after it."""
        g = self.gui
        log("a viewer that cannot be started")
        history = control(main, CONNECTION)["items"]
        output = self.temp_windows + LISTING_NAME
        g.wine("reg.exe", "add", VIEWER_KEY, "/ve", "/d", '"C:\\no-such-folder\\viewer.exe" "%1"', "/f")
        try:
            g.type_text(main, CONNECTION, self.text_a)
            main = g.wait_window("main", lambda w: text_of(w, CONNECTION) == self.text_a, "connection text typed")
            g.key("Return")
            # the shell's box would come first, and hold the job until it is closed
            first = g.wait_for("a box", lambda: g.probe("box") or g.probe("other"), 60)
            check(first["kind"] == "box", "the shell showed a box of its own: %r, %r" % (first["title"], box_text(first)))
            self.check_box(first, "failing viewer", icon="error")
            message = box_text(first).replace("\r\n", "\n")
            expected = "出力結果を表示できません。 - \"%s\"\nデフォルトテキストエディタの起動に失敗しました。" % output
            check(message == expected, "failing viewer: the box says %r, expected %r" % (message, expected))
            g.click(first, 1)  # OK
            g.wait_gone("box")
            g.wait_gone("progress", timeout=10)
            later = g.probe("other") or g.probe("box")
            check(later is None, "a second box after the job's: %r, %r" % (later and later["title"], later and box_text(later)))
        finally:
            stub = g.windows_path(g.args.viewer)
            g.wine("reg.exe", "add", VIEWER_KEY, "/ve", "/d", '"%s" "%%1"' % stub, "/f")
        self.expect_listing("/pub\n├─docs\n│  ├─a.txt\n│  └─b.txt\n└─readme.txt\n", "listing the viewer failed to open")
        main = g.probe("main")
        check(len(self.viewer_lines()) == self.viewer_calls, "the missing viewer was started")
        check(control(main, CONNECTION)["items"] == history, "failing viewer changed the history")
        check(text_of(main, CONNECTION) == self.text_a, "failing viewer: combo text now %r" % text_of(main, CONNECTION))
        check(text_of(main, STATUS) == "4", "failing viewer: the job's count is gone: %r" % text_of(main, STATUS))
        return main

    def about_box(self, main):
        g = self.gui
        log("About box from the system menu")
        for close_key in ("Escape", "Return"):
            g.click(main, CONNECTION, dx=20)
            g.key("alt+space")
            g.key("Up", "Return")  # the last item: バージョン情報
            about = g.wait_window("about")
            check(about["title"] == "KELVOR-FTP!について", "About caption " + about["title"])
            check(text_of(about, VERSION) == "Ver 0.01β", "About version " + text_of(about, VERSION))
            check(text_of(about, HOMEPAGE) and text_of(about, AUTHOR), "About contact texts empty")
            x, y, w, h = about["rect"]
            sw, sh = about["screen"]
            check((x, y) == (sw // 2 - w // 2, sh // 2 - h // 2), "About box not centred: %s" % about["rect"])
            check(about["topmost"], "About box not topmost")
            for c in about["controls"]:
                if c["visible"]:
                    check(inside(c["rect"], about["client"]), "About control %d cut off" % c["id"])
            if close_key == "Escape":
                g.screenshot("about")
            g.key(close_key)
            g.wait_gone("about")
        return g.probe("main")

    def abort(self, main):
        g = self.gui
        log("abort on a slow server")
        text = "%s\\slow\\/\\any" % self.scripted
        history = control(main, CONNECTION)["items"]
        g.type_text(main, CONNECTION, text)
        g.wait_window("main", lambda w: text_of(w, CONNECTION) == text, "slow text typed")
        g.key("Return")
        # A number in the progress dialog means the walk has begun (an earlier abort would be
        # discarded by design while the job connects).
        progress = g.wait_window("progress", lambda w: text_of(w, STATUS).isdigit(), "running count", 60)
        marquee = " " * 15 + "Searching..."
        captions = {marquee[i:] for i in range(0, len(marquee), 2)} | {"実行中．．．"}
        check(progress["title"] in captions, "progress caption " + repr(progress["title"]))
        g.screenshot("progress")
        # It stands in the middle of the main dialog, whatever place that has on the screen.
        (px, py, pw, ph), (mx, my, mw, mh) = progress["rect"], main["rect"]
        check(abs((2 * px + pw) - (2 * mx + mw)) <= 2 and abs((2 * py + ph) - (2 * my + mh)) <= 2,
              "the progress dialog %s is not centred over the main dialog %s" % (progress["rect"], main["rect"]))
        # The main dialog takes no input meanwhile: its exit button must do nothing.
        g.click(main, EXIT_BUTTON)
        g.click(progress, ABORT)
        g.wait_gone("progress", timeout=120)
        lines = self.listing_bytes().decode("cp932").split("\r\n")
        check(lines[0] == "/" and len(lines) >= 2, "aborted listing starts %r" % lines[:3])
        check(not any("s000" in l for l in lines), "aborted listing reached slow/: %r" % lines)
        check(len(lines) < 40, "aborted listing is complete: %d lines" % len(lines))
        main = g.probe("main")
        check(main is not None and g.program.poll() is None, "the exit button worked during the job")
        check(len(self.viewer_lines()) == self.viewer_calls, "an aborted job started the viewer")
        check(control(main, CONNECTION)["items"] == history, "an aborted job changed the history")
        log("  aborted listing kept %d lines" % (len(lines) - 1))
        return main

    def incomplete_listings(self):
        """Listings written with problems: each job shows one warning box over whatever is on
        the screen, the viewer a previous job left open included, and only after its OK does the
        viewer open. The viewer stays open as Notepad does, so the next job's box has to show
        above it."""
        g = self.gui
        log("incomplete listings: one box each, before the viewer")
        g.env["KELVOR_VIEWER_WINDOW"] = "1"
        try:
            main = g.start()
        finally:
            del g.env["KELVOR_VIEWER_WINDOW"]  # only this program's viewers stay open
        g.click(main, TREE_MODE)
        main = g.wait_window("main", lambda w: checked(w, TREE_MODE), "tree mode")
        for box_id in (FILE_INFO, FILE_SIZE, SORT):  # names only, in name order
            if checked(main, box_id) != (box_id == SORT):
                g.click(main, box_id)
        main = g.wait_window("main", lambda w: checked(w, SORT) and not checked(w, FILE_INFO) and
                             not checked(w, FILE_SIZE), "names only, sorted")
        lost = "サーバとの接続が失われたため、一覧はここで終わります。\"docs\""
        bad = ["指定ディレクトリを誤っています。\"bad%04d\"" % i for i in range(3000)]
        cases = [
            # name, connection text, the listing, its problem count, the box's problem line, cut
            ("refused directory", self.conn(self.vsftpd, "/engine/mixed"),
             "/engine/mixed\n├─locked\n指定ディレクトリを誤っています。\"locked\"\n├─open\n│  └─f.txt\n└─z.txt\n",
             1, "指定ディレクトリを誤っています。\"locked\"", False),
            ("failed listing", "%s\\list450\\/pub\\any" % self.scripted,
             "/pub\n一覧を取得できませんでした。\"/pub\" 450 Directory busy, try again later.\n",
             1, "一覧を取得できませんでした。\"/pub\" 450 Directory busy, try again later.", False),
            ("lost connection", "%s\\queueddrop\\/pub\\any" % self.scripted,
             "/pub\n├─docs\n%s\n" % lost, 1, lost, True),
            ("3000 refused directories", "%s\\manybad\\/misc\\any" % self.scripted,
             "/misc\n" + "".join("├─bad%04d\n%s\n" % (i, line) for i, line in enumerate(bad)) +
             "├─five.bin\n├─sub\n└─two\n", 3000, bad[0], False),  # Wine's WinINet cuts names at a blank
        ]
        output = self.temp_windows + LISTING_NAME
        for name, text, listing, count, line, cut in cases:
            log("  " + name)
            main = g.activate(main, CONNECTION)  # from behind the viewer, once one is open
            g.type_text(main, CONNECTION, text)
            main = g.wait_window("main", lambda w: text_of(w, CONNECTION) == text, name + ": text typed")
            g.key("Return")
            box = g.wait_for("the box of the %s" % name, self.viewer_or_box, 120)
            check(box != "viewer", "%s: the viewer opened before the box" % name)
            self.check_box(box, name)
            expected = "出力結果は不完全です。問題が %d 件あります。\n\"%s\"\n%s" % (count, output, line)
            if cut:
                expected += "\n一覧は途中で終わっています。"
            message = box_text(box).replace("\r\n", "\n")
            check(message == expected, "%s: the box says %r, expected %r" % (name, message, expected))
            g.screenshot("incomplete-" + name.replace(" ", "-"))
            g.key("Return")  # the box has the keyboard: Enter is its OK
            # no second box: the viewer comes next, and the job ends with it
            check(g.wait_for("the viewer after the box", self.viewer_or_box, 60) == "viewer",
                  "%s: a second box after the first" % name)
            self.viewer_calls = len(self.viewer_lines())
            g.wait_gone("progress")
            check(g.probe("box") is None, "%s: a box after the viewer opened" % name)
            g.wait_window("viewer", what="the viewer's window")
            self.expect_listing(listing, name)
            main = g.probe("main")
        g.screenshot("incomplete-viewer-opened")
        opened = g.close_viewers()
        check(opened == len(cases), "%d viewers were open, not one for each of the %d jobs" % (opened, len(cases)))
        g.click(main, EXIT_BUTTON)
        g.wait_exit()

    def close_during_jobs(self):
        """A close reaching the main dialog while a job runs, at any of its steps: the program
        ends at once (not when a network wait Wine cannot cut short ends: 30 s or more here),
        keeps the listing's lines written so far, opens no viewer, shows no box and leaves the
        history as it was."""
        silent = socket.socket()  # takes connections and never greets
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        try:
            connecting = ("progress", lambda w: text_of(w, STATUS) == "接続中...")
            counting = ("progress", lambda w: text_of(w, STATUS).isdigit())
            cases = [
                # name, connection text, the window and state to close in, the listing's first line
                ("no greeting", "127.0.0.1:%d\\%s\\/pub\\%s" % (silent.getsockname()[1], self.user, self.password),
                 connecting, None),
                ("logged in, no more answers", "%s\\stall\\/pub\\any" % self.scripted, connecting, None),
                ("walking a slow tree", "%s\\slow\\/\\any" % self.scripted, counting, "/"),
                ("the incomplete listing's box up", "%s\\list450\\/misc\\any" % self.scripted,
                 ("box", lambda w: True), "/misc"),
            ]
            for case in cases:
                self.close_during_job(*case)
        finally:
            silent.close()

    def close_during_job(self, name, text, state, root):
        g = self.gui
        log("close while a job runs: " + name)
        main = g.start()
        g.click(main, TREE_MODE)  # the root line comes first: the lines kept show
        main = g.wait_window("main", lambda w: checked(w, TREE_MODE), "tree mode")
        history = control(main, CONNECTION)["items"]
        check(history_key(text) not in history, "%s: the text is in the history already" % name)
        with open(self.settings, "rb") as f:
            settings = f.read()
        listing = self.listing_bytes()
        g.type_text(main, CONNECTION, text)
        g.wait_window("main", lambda w: text_of(w, CONNECTION) == text, "text typed")
        g.key("Return")
        g.wait_window(state[0], state[1], "%s: the job's %s" % (name, state[0]), 60)
        if root is None:
            check(text_of(g.probe("main"), STATUS) == "接続中...", "%s: the main dialog's status" % name)
        g.screenshot("close-" + name.split(",")[0].replace(" ", "-").replace("'", ""))
        closed = time.monotonic()
        g.post_close("main")
        g.wait_exit(timeout=60)
        took = time.monotonic() - closed
        log("  the program ended %.1f s after the close" % took)
        check(took < CLOSE_SECONDS, "%s: the program ended %.0f s after the close" % (name, took))
        check(len(self.viewer_lines()) == self.viewer_calls, "%s: the viewer was started" % name)
        with open(self.settings, "rb") as f:
            now = f.read()
        check(now == settings, "%s: the settings changed:\n%s" % (name, now.decode("cp932")))
        kept = self.listing_bytes()
        if root is None:
            check(kept == listing, "%s: the listing changed before its file was opened: %r" % (name, kept[:200]))
        else:
            lines = kept.decode("cp932").split("\r\n")
            check(lines[0] == root and len(lines) >= 2, "%s: the listing kept starts %r" % (name, lines[:3]))
            check(len(lines) < 40, "%s: the job was not stopped by the close: %d lines" % (name, len(lines)))
            log("  the listing kept %d lines" % (len(lines) - 1))

    def choose_output(self, main):
        g = self.gui
        log("output-file chooser")
        target_unix = os.path.join(os.path.dirname(self.listing), "chosen-listing.txt")
        with open(target_unix, "wb"):
            pass  # the chooser only takes existing files
        before = text_of(main, OUTPUT)
        # A path typed into the field, before any job has used it, is where the chooser starts,
        # and cancelling leaves the field as typed.
        os.makedirs(os.path.join(os.path.dirname(self.listing), "kelvor-edited"), exist_ok=True)
        edited = self.temp_windows + "kelvor-edited\\edited-listing.txt"
        g.type_text(main, OUTPUT, edited)
        main = g.wait_window("main", lambda w: text_of(w, OUTPUT) == edited, "output path edited")
        g.click(main, CHOOSE_OUTPUT)
        g.wait_window("chooser", lambda w: any(c["text"] == "edited-listing.txt" for c in w["controls"]),
                      "chooser with the edited file name")
        g.wait_window("chooser", lambda w: any(c["text"] == "kelvor-edited" for c in w["controls"]),
                      "chooser in the edited path's folder")
        g.key("Escape")
        g.wait_gone("chooser")
        check(text_of(g.probe("main"), OUTPUT) == edited, "cancelling the chooser changed the edited output path")
        g.type_text(main, OUTPUT, before)
        main = g.wait_window("main", lambda w: text_of(w, OUTPUT) == before, "output path restored")
        g.click(main, CHOOSE_OUTPUT)
        g.wait_window("chooser")
        g.key("Escape")  # cancelled: the output path stays
        g.wait_gone("chooser")
        check(text_of(g.probe("main"), OUTPUT) == before, "cancelling the chooser changed the output path")
        g.click(main, CHOOSE_OUTPUT)
        # It opens in the output file's folder with the file's name filled in.
        g.wait_window("chooser", lambda w: any(c["text"] == LISTING_NAME for c in w["controls"]),
                      "chooser with the current file name")
        g.wait_window("chooser", lambda w: any(c["text"] == "Temp" for c in w["controls"]),
                      "chooser in the temporary folder")
        g.key("End", "shift+Home", "BackSpace")
        g.xdo("type", "--delay", "30", "chosen-listing")  # no extension: the dialog adds .txt
        g.key("Return")
        g.wait_gone("chooser")
        chosen = self.temp_windows + "chosen-listing.txt"
        main = g.wait_window("main", lambda w: text_of(w, OUTPUT).lower() == chosen.lower(), "chosen output path")
        g.type_text(main, CONNECTION, self.text_a)
        g.wait_window("main", lambda w: text_of(w, CONNECTION) == self.text_a, "connection text typed")
        g.key("Return")
        g.wait_for("the chosen file to be opened", lambda: len(self.viewer_lines()) > self.viewer_calls, 60)
        self.viewer_calls = len(self.viewer_lines())
        g.wait_gone("progress")
        with open(target_unix, "rb") as f:
            check(f.read() == cp932("/pub\n├─docs\n│  ├─a.txt\n│  └─b.txt\n└─readme.txt\n"), "chosen file content")
        os.remove(target_unix)
        return main

    def drops(self, main):
        """Files dropped from the desktop onto the two text fields; a name too long is refused."""
        g = self.gui
        log("dropped files")
        folder = os.path.join(g.args.artifacts, "drops")
        shutil.rmtree(folder, ignore_errors=True)
        short = os.path.join(folder, "dropped listing.txt")
        deep = os.path.join(folder, "d" * 120, "e" * 120)
        too_long = os.path.join(deep, "long.txt")
        os.makedirs(deep)
        for path in (short, too_long):
            with open(path, "wb"):
                pass
        short_windows = g.windows_path(short)
        check(len(g.windows_path(too_long)) > 258, "the long name is not long enough")
        main = g.expand(main)
        before = text_of(main, OUTPUT)
        for field in (CONNECTION, OUTPUT):
            g.drop(main, field, short)
            main = g.wait_window("main", lambda w: text_of(w, field) == short_windows, "drop on %d" % field)
        # A refused drop changes nothing, so each is followed by a good drop on the other
        # field: once that one shows, the refused one has been handled (same queue).
        other = os.path.join(folder, "second.txt")
        with open(other, "wb"):
            pass
        other_windows = g.windows_path(other)
        for field, witness, witness_text in ((OUTPUT, CONNECTION, other_windows), (CONNECTION, OUTPUT, other_windows)):
            kept = text_of(main, field)
            g.drop(main, field, too_long)
            g.drop(main, witness, other)
            main = g.wait_window("main", lambda w: text_of(w, witness) == witness_text, "drop on %d" % witness)
            check(text_of(main, field) == kept, "field %d took a name too long for it: %r" % (field, text_of(main, field)))
        g.type_text(main, OUTPUT, before)
        return g.wait_window("main", lambda w: text_of(w, OUTPUT) == before, "output path restored")

    def set_options_and_close(self, main):
        g = self.gui
        log("options, then close with the exit button")
        g.type_text(main, CONNECTION, self.text_a)
        g.click(main, FILE_INFO)
        g.click(main, FILE_SIZE)
        g.click(main, SORT)
        g.click(main, LIST_MODE)
        g.click(main, USE_PATTERN)
        main = g.wait_window("main", lambda w: checked(w, LIST_MODE) and checked(w, USE_PATTERN) and
                             checked(w, FILE_SIZE) and not checked(w, SORT), "options set")
        g.click(main, EXIT_BUTTON)
        g.wait_exit()
        with open(self.settings, "rb") as f:
            ini = f.read().decode("cp932")
        expected = "\r\n".join(
            ["[PathList]", "Num=2", "PATH0=" + history_key(self.text_a), "PATH1=" + history_key(self.text_b)] +
            ["PATH%d=" % i for i in range(2, 9)] +
            ["[CheckStatus]", "FileListMode=1", "FileView=1", "DirView=0", "FileInfo=1", "FileSize=1",
             "DirInfo=0", "VerInfo=0", "Sort=0", "PatternString=b*;r*", ""])
        check(ini == expected, "settings file:\n%s\nexpected:\n%s" % (ini, expected))
        check(self.password not in ini and "UsePattern" not in ini, "password or UsePattern stored")
        shutil.copy(self.settings, os.path.join(g.args.artifacts, SETTINGS_NAME))

    def over_long_command_line(self):
        """A connection text on the command line longer than the field takes (258 bytes) is
        refused whole, with a beep: the field stays empty rather than hold a cut text, which
        would log in with part of the password. Nothing else changes."""
        g = self.gui
        log("a command line too long for the connection field")
        text = self.conn(self.pyftpdlib, "/pub", "")
        text += "p" * (259 - len(text))
        with open(self.settings, "rb") as f:
            settings = f.read()
        bells = g.bells()
        main = g.start(text)
        g.wait_for("a beep for the refused text", lambda: g.bells() > bells)
        check(text_of(main, CONNECTION) == "", "the connection field took %d bytes of %d: %r"
              % (len(text_of(main, CONNECTION)), len(text), text_of(main, CONNECTION)[:40]))
        check(control(main, CONNECTION)["items"] == [history_key(self.text_a), history_key(self.text_b)],
              "history with a refused command line: %s" % control(main, CONNECTION)["items"])
        g.click(main, EXIT_BUTTON)
        g.wait_exit()
        with open(self.settings, "rb") as f:
            check(f.read() == settings, "a refused command line changed the settings")

    def second_start(self):
        g = self.gui
        log("second start: options and history come back, the pattern box is off")
        main = g.start()
        check(text_of(main, CONNECTION) == "", "combo text " + text_of(main, CONNECTION))
        check(control(main, CONNECTION)["items"] == [history_key(self.text_a), history_key(self.text_b)],
              "history after restart: %s" % control(main, CONNECTION)["items"])
        check(checked(main, LIST_MODE) and enabled(main, DIR_VIEW) and not checked(main, DIR_VIEW), "list mode lost")
        check(checked(main, FILE_INFO) and checked(main, FILE_SIZE) and not checked(main, SORT), "options lost")
        check(not checked(main, USE_PATTERN) and not enabled(main, PATTERN), "pattern box came back on")
        check(text_of(main, PATTERN) == "b*;r*", "pattern text lost")
        main = self.drops(main)
        # Alt+F4 takes the same way out as the exit button.
        g.click(main, CONNECTION, dx=20)
        g.key("alt+F4")
        g.wait_exit()
        with open(self.settings, "rb") as f:
            check("Num=2\r\n" in f.read().decode("cp932"), "history lost on the second close")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for name in ("program", "probe", "viewer", "wine-run", "artifacts"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    args.artifacts = os.path.abspath(args.artifacts)  # dropped files travel as file:// URIs
    os.makedirs(args.artifacts, exist_ok=True)
    for name in ("KELVOR_FTP_SERVERS", "KELVOR_FTP_SCRIPTED"):
        if not os.environ.get(name):
            print("%s is not set (the ftp_servers fixture provides it)" % name)
            return 1

    # One run at a time per build: two would share the prefix's settings file, viewer and
    # windows (ctest's RESOURCE_LOCK covers one ctest process only).
    lock = open(os.path.join(args.artifacts, ".gui-test.lock"), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)

    xvfb, display = with_display.start_xvfb()
    gui = Gui(args, display)
    scenario = Scenario(gui, os.environ["KELVOR_FTP_SERVERS"], os.environ["KELVOR_FTP_SCRIPTED"],
                        os.environ.get("KELVOR_FTP_USER", "kelvor"), os.environ.get("KELVOR_FTP_PASSWORD", "kelvor-pw"))
    started = time.monotonic()
    try:
        scenario.prepare()
        try:
            main_window = scenario.first_start()
            main_window = scenario.size_toggle(main_window)
            main_window = scenario.run_from_command_line(main_window)
            main_window = scenario.run_typed_text(main_window)
            main_window = scenario.list_mode(main_window)
            main_window = scenario.pattern_listing(main_window)
            main_window = scenario.failures(main_window)
            main_window = scenario.about_box(main_window)
            main_window = scenario.abort(main_window)
            main_window = scenario.choose_output(main_window)
            scenario.set_options_and_close(main_window)
            scenario.over_long_command_line()
            scenario.second_start()
            scenario.incomplete_listings()
            scenario.close_during_jobs()
        finally:
            try:
                gui.screenshot("last-state")
            except Exception:
                pass
            gui.stop_leftovers()
            scenario.restore()
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        with_display.stop_xvfb(xvfb)
    print("PASS in %.0f s; screenshots: %s" % (time.monotonic() - started, ", ".join(gui.shots)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
