#!/usr/bin/python3
"""What the GUI test drives the program with: Wine through scripts/wine-run, xdotool on a
private Xvfb, gui_probe.exe to read the dialogs back, bell_watch.py to hear its beeps, and small
readers of their JSON.
"""

import json
import os
import subprocess
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Control ids of the dialogs (resources/ids.h).
CONNECTION, RUN, EXIT_BUTTON = 1000, 1001, 1002
FILE_VIEW, DIR_INFO, FILE_INFO, TREE_MODE, LIST_MODE, DIR_VIEW = 1006, 1007, 1008, 1009, 1010, 1011
VER_INFO, SORT, FILE_SIZE, STATUS = 1013, 1014, 1016, 1019
CHOOSE_OUTPUT, PATTERN, OUTPUT, USE_PATTERN, SIZE_TOGGLE, VERSION = 1022, 1026, 1027, 1028, 1029, 1030
ABORT = 1016
HOMEPAGE, AUTHOR = 1032, 1033

TIMEOUT = 30  # seconds for anything a user would wait for
LISTING_NAME = "KelvorFTP_Temp.txt"
SETTINGS_NAME = "KelvorFTP.ini"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(message):
    print(message, flush=True)


class Gui:
    """One Wine prefix, one display, at most one running program."""

    def __init__(self, args, display):
        self.args = args
        self.env = dict(os.environ, DISPLAY=display, KELVOR_VIEWER_LOG="")
        self.program = None
        self.shots = []
        self.bell_watch = None
        self.bells_heard = 0

    # ---- Wine and the prefix

    def wine(self, *argv, check_rc=True, timeout=120):
        result = subprocess.run([self.args.wine_run, *argv], env=self.env, capture_output=True,
                                timeout=timeout)
        if check_rc and result.returncode != 0:
            raise Failure("wine %s failed (%d): %s" % (" ".join(argv), result.returncode,
                                                        result.stderr.decode(errors="replace")[-2000:]))
        return result.stdout.decode("utf-8", errors="replace")

    def unix_path(self, windows_path):
        return self.wine("winepath.exe", "-u", windows_path).strip()

    def windows_path(self, unix_path):
        return self.wine("winepath.exe", "-w", unix_path).strip()

    def probe(self, kind):
        try:
            result = subprocess.run([self.args.wine_run, self.args.probe, kind], env=self.env,
                                    capture_output=True, timeout=10)
        except subprocess.TimeoutExpired:
            log("  (probe %s timed out; asking again)" % kind)
            return None
        text = result.stdout.decode("utf-8", errors="replace").strip()
        if result.returncode != 0 or not text or text == "null":
            return None
        return json.loads(text)

    # ---- waiting, looking, acting

    def post_close(self, kind):
        """Posts the system menu's close command to the window, as the taskbar would."""
        subprocess.run([self.args.wine_run, self.args.probe, kind, "close"], env=self.env,
                       capture_output=True, timeout=30, check=True)

    def wait_for(self, what, condition, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for " + what)
            time.sleep(0.1)

    def wait_window(self, kind, predicate=lambda w: True, what=None, timeout=TIMEOUT):
        def found():
            window = self.probe(kind)
            return window if window and predicate(window) else None
        return self.wait_for(what or kind, found, timeout)

    def wait_gone(self, kind, timeout=TIMEOUT):
        self.wait_for(kind + " to close", lambda: self.probe(kind) is None, timeout)

    def xdo(self, *argv):
        subprocess.run(["xdotool", *argv], env=self.env, check=True, timeout=30)

    def click(self, window, control_id, dx=None):
        c = control(window, control_id)
        x, y, w, h = c["rect"]
        self.xdo("mousemove", str(x + (dx if dx is not None else w // 2)), str(y + h // 2), "click", "1")

    def x_windows(self, title):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                                env=self.env, capture_output=True, timeout=30)
        return result.stdout.split()

    def drop(self, window, control_id, path):
        """Drops `path` on a control the way a file manager does (XDND)."""
        ids = self.x_windows(window["title"])
        check(len(ids) == 1, "X windows named %s: %s" % (window["title"], ids))
        x, y, w, h = control(window, control_id)["rect"]
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "xdnd_drop.py"), ids[0].decode(),
                        str(x + 20), str(y + h // 2), path], env=self.env, check=True, timeout=60)

    def key(self, *keys):
        self.xdo("key", "--delay", "50", *keys)

    def activate(self, window, control_id):
        """Clicks a control of a window while another program's window has the keyboard, and
        waits until the window has it. With no window manager on the display nobody moves the X
        input focus on a click (Wine only sets it for a window it brings to the front itself),
        so it is moved first, as a window manager would."""
        ids = self.x_windows(window["title"])
        check(len(ids) == 1, "X windows named %s: %s" % (window["title"], ids))
        self.xdo("windowfocus", "--sync", ids[0].decode())
        self.click(window, control_id, dx=20)
        return self.wait_window(window["kind"], lambda w: w["foreground"], window["kind"] + " in front")

    def type_text(self, window, control_id, text):
        """Replaces a field's text by typing, as a user would (Wine's edit has no Ctrl+A)."""
        self.click(window, control_id, dx=20)
        self.key("End", "shift+Home", "BackSpace")
        if text:
            self.xdo("type", "--delay", "30", text)

    def bells(self):
        """How many bells the display has rung since the first call (which starts listening)."""
        if self.bell_watch is None:
            self.bell_watch = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "bell_watch.py")],
                                               env=self.env, stdout=subprocess.PIPE, text=True)
            check(self.bell_watch.stdout.readline().strip() == "ready", "bell_watch.py did not start")

            def count():
                for line in self.bell_watch.stdout:
                    if line.strip() == "bell":
                        self.bells_heard += 1
            threading.Thread(target=count, daemon=True).start()
        return self.bells_heard

    def screenshot(self, name):
        path = os.path.join(self.args.artifacts, name + ".png")
        subprocess.run(["/usr/bin/import", "-window", "root", path], env=self.env, check=True, timeout=60)
        self.shots.append(path)
        log("  screenshot " + path)

    # ---- the program

    def start(self, *arguments):
        self.program = subprocess.Popen([self.args.wine_run, self.args.program, *arguments], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Wait on the X side first: a Wine process started while the program itself is still
        # starting can hang in Wine's own start-up.
        self.wait_for("the program's window", lambda: self.x_windows("KELVOR-FTP!"))
        # The posted size toggle has run once the button reads ">>".
        return self.wait_window("main", lambda w: text_of(w, SIZE_TOGGLE) == ">>", "main dialog, compact")

    def expand(self, main):
        if text_of(main, SIZE_TOGGLE) == "<<":
            return main
        self.click(main, SIZE_TOGGLE)
        return self.wait_window("main", lambda w: text_of(w, SIZE_TOGGLE) == "<<", "expanded view")

    def wait_exit(self, timeout=TIMEOUT):
        try:
            self.program.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")
        self.program = None

    def close_viewers(self):
        """Closes the viewer stub's windows one by one; returns how many there were."""
        closed = 0
        while self.probe("viewer"):
            left = len(self.x_windows("viewer stub"))
            self.post_close("viewer")
            self.wait_for("a viewer window to close", lambda: len(self.x_windows("viewer stub")) < left)
            closed += 1
        return closed

    def stop_leftovers(self):
        if self.bell_watch:
            self.bell_watch.kill()
            self.bell_watch.wait()
        try:
            self.close_viewers()
        except Failure:
            pass
        if self.program and self.program.poll() is None:
            main = self.probe("main")
            if main:
                self.key("Escape")
                self.click(main, EXIT_BUTTON)
            try:
                self.program.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.program.kill()


def control(window, control_id):
    for c in window["controls"]:
        if c["id"] == control_id:
            return c
    raise Failure("%s has no control %d" % (window["kind"], control_id))


def text_of(window, control_id):
    return control(window, control_id)["text"]


def checked(window, control_id):
    return control(window, control_id)["checked"] == 1


def enabled(window, control_id):
    return control(window, control_id)["enabled"]


def inside(rect, client):
    x, y, w, h = rect
    cx, cy, cw, ch = client
    return cx <= x and cy <= y and x + w <= cx + cw and y + h <= cy + ch


def box_text(box):
    """The message of a message box: its longest static text."""
    texts = [c["text"] for c in box["controls"] if c["class"].lower() == "static"]
    return max(texts, key=len) if texts else ""


def cp932(text):
    return text.replace("\n", "\r\n").encode("cp932")


def history_key(text):
    parts = text.split("\\")
    return "\\".join(parts[:3]) if len(parts) > 3 else text
