#!/usr/bin/python3
"""Runs a command with DISPLAY set to a private Xvfb server, which it stops afterwards.

Xvfb picks a free display itself (-displayfd), so parallel tests never race for a number.
Usable as a module (start_xvfb / stop_xvfb) and as a wrapper: with_display.py CMD ARGS...
"""

import os
import subprocess
import sys

SCREEN = "1024x768x24"


def start_xvfb():
    """Starts Xvfb and returns (process, display name such as ':5')."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        proc.kill()
        raise RuntimeError("Xvfb did not report a display")
    return proc, ":" + number.decode().strip()


def stop_xvfb(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def main(argv):
    proc, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display)
        return subprocess.call(argv, env=env)
    finally:
        stop_xvfb(proc)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
