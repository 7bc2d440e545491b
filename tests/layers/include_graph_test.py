#!/usr/bin/python3
"""scripts/include-graph on small made-up trees and on this tree: what it must refuse and what it
must let pass.

usage: include_graph_test.py SCRIPT
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

# (case, {file: text}, extra arguments, exit code, lines the output must hold, lines it must not)
CASES = [
    ("downward includes pass", {"listing/a.cpp": '#include "platform/platform.h"\n',
                                "ui/b.cpp": '#include "settings/history.h"\n'}, [], 0,
     ["include graph: ok"], ["ERROR"]),
    ("upward", {"platform/a.cpp": '#include "listing/walker.h"\n'}, [], 1,
     ["ERROR: upward include: platform -> listing"], []),
    ("upward through angle brackets", {"listing/a.h": "#include <ftp/job.h>\n"}, [], 1,
     ["ERROR: upward include: listing -> ftp"], []),
    ("upward past spaces", {"ftpc/a.cpp": '  #  include "posix/win32.h"\n'}, [], 1,
     ["ERROR: upward include: ftpc -> posix"], []),
    ("sideways between the front ends", {"cli/a.cpp": '#include "ui/version.h"\n'}, [], 1,
     ["ERROR: sideways include: cli -> ui"], []),
    ("cycle", {"ftp/a.cpp": '#include "listing/options.h"\n',
               "listing/b.cpp": '#include "ftp/job.h"\n'}, [], 1, ["ERROR: cycle: listing <-> ftp"], []),
    ("an allowed edge", {"ftpc/a.h": '#include "posix/win32.h"\n',
                         "posix/b.cpp": '#include "ftpc/filetime.h"\n'}, ["--allow", "ftpc:posix"], 0,
     ["allowed upward include: ftpc -> posix", "allowed cycle: ftpc <-> posix", "include graph: ok"], []),
    ("an --allow naming no folder", {"listing/a.cpp": '#include "ftp/job.h"\n'},
     ["--allow", "listng:ftp"], 2, ["--allow listng:ftp"], []),
    ("folders outside the product", {"settings/a.cpp": '#include "resources/ids.h"\n',
                                     "tests/b.cpp": '#include "ui/main_dialog.h"\n',
                                     "tests/c.cpp": '#include "ftpc/ftp_session.h"\n'}, [], 0,
     ["include graph: ok"], []),
    ("the file that names the offence", {"listing/deep/a.cpp": '\n\n#include "cli/console.h"\n'},
     [], 1, ["listing/deep/a.cpp:3  cli/console.h"], []),

    # The layout as it is meant to be, each folder using all it may.
    ("the whole layout passes", {
        "ftpc/ftp_session.cpp": '#include "ftpc/ftp_session.h"\n#include "ftpc/filetime.h"\n',
        "posix/kernel.cpp": '#include "posix/win32.h"\n#include "ftpc/filetime.h"\n',
        "platform/platform.h": '#include "posix/win32.h"\n',
        "platform/windows_extras.cpp": '#include "platform/platform.h"\n',
        "nativeftp/remote_ftpc.cpp": '#include "listing/remote.h"\n#include "ftpc/ftp_session.h"\n'
                                     '#include "platform/platform.h"\n',
        "wininet/remote_wininet.cpp": '#include "listing/remote.h"\n#include "wininet/errors.h"\n'
                                      '#include "platform/platform.h"\n',
        "listing/walker.cpp": '#include "listing/remote.h"\n#include "platform/platform.h"\n',
        "ftp/job.cpp": '#include "listing/walker.h"\n#include "platform/platform.h"\n',
        "settings/history.cpp": '#include "ftp/job.h"\n#include "listing/options.h"\n',
        "cli/run.cpp": '#include "settings/history.h"\n#include "ftp/job.h"\n#include "platform/platform.h"\n',
        "ui/main_dialog.cpp": '#include "settings/history.h"\n#include "listing/walker.h"\n'}, [], 0,
     ["include graph: ok", "nativeftp -> ftpc (1), platform (1), listing (1)"], ["ERROR"]),

    # ftpc/ includes nothing of ours outside it.
    ("ftpc including platform/", {"ftpc/a.cpp": '#include "platform/platform.h"\n'}, [], 1,
     ["ERROR: upward include: ftpc -> platform", "ftpc/a.cpp:1"], []),
    # posix/ sees ftpc/filetime.h alone.
    ("posix including more of ftpc/", {"posix/a.cpp": '#include "ftpc/filetime.h"\n'
                                                      '#include "ftpc/ftp_session.h"\n'}, [], 1,
     ["ERROR: forbidden include: posix -> ftpc (posix/ may include ftpc/filetime.h only)",
      "posix/a.cpp:2  ftpc/ftp_session.h"], ["posix/a.cpp:1"]),
    # Outside posix/ only platform/platform.h includes posix/.
    ("ftp including posix/", {"ftp/job.cpp": '#include "posix/win32.h"\n'}, [], 1,
     ["ERROR: forbidden include: ftp -> posix", "ftp/job.cpp:1  posix/win32.h"], []),
    ("another file of platform/ including posix/", {
        "platform/platform.h": '#include "posix/win32.h"\n',
        "platform/other.cpp": '#include "posix/handles.h"\n'}, [], 1,
     ["ERROR: forbidden include: platform -> posix (outside posix/ only platform/platform.h "
      "includes posix/)", "platform/other.cpp:1"], ["platform/platform.h:1"]),
    ("nativeftp including posix/", {"nativeftp/a.cpp": '#include "posix/win32.h"\n'}, [], 1,
     ["ERROR: forbidden include: nativeftp -> posix"], []),
    ("cli including posix/", {"cli/a.cpp": '#include "posix/win32.h"\n'}, [], 1,
     ["ERROR: forbidden include: cli -> posix"], []),
    # Only ftpc/, posix/ and nativeftp/ include ftpc/.
    ("listing including ftpc/", {"listing/x.cpp": '#include "ftpc/ftp_session.h"\n'}, [], 1,
     ["ERROR: forbidden include: listing -> ftpc", "listing/x.cpp:1  ftpc/ftp_session.h"], []),
    ("listing including ftpc/ by a relative path", {"listing/deep/x.cpp": '#include "../../ftpc/ftp_session.h"\n'},
     [], 1, ["ERROR: forbidden include: listing -> ftpc", "listing/deep/x.cpp:1  ftpc/ftp_session.h"], []),
    ("platform including ftpc/", {"platform/platform.h": '#include "ftpc/filetime.h"\n'}, [], 1,
     ["ERROR: forbidden include: platform -> ftpc"], []),
    ("wininet including ftpc/", {"wininet/a.cpp": '#include "ftpc/ftp_session.h"\n'}, [], 1,
     ["ERROR: forbidden include: wininet -> ftpc"], []),
    ("ui including ftpc/", {"ui/a.cpp": '#include <ftpc/ftp_session.h>\n'}, [], 1,
     ["ERROR: forbidden include: ui -> ftpc"], []),
    # nativeftp/ and wininet/ see listing/remote.h alone of listing/, and nothing sees them.
    ("nativeftp including the walker", {"nativeftp/a.cpp": '#include "listing/remote.h"\n'
                                                          '#include "listing/walker.h"\n'}, [], 1,
     ["ERROR: upward include: nativeftp -> listing (nativeftp/ may include listing/remote.h only)",
      "nativeftp/a.cpp:2  listing/walker.h"], ["nativeftp/a.cpp:1"]),
    ("wininet including the snapshot", {"wininet/a.cpp": '#include "listing/snapshot.h"\n'}, [], 1,
     ["ERROR: upward include: wininet -> listing (wininet/ may include listing/remote.h only)"], []),
    ("nativeftp including ftp/", {"nativeftp/a.cpp": '#include "ftp/job.h"\n'}, [], 1,
     ["ERROR: upward include: nativeftp -> ftp"], []),
    ("nativeftp including listing/remote.h", {"nativeftp/a.cpp": '#include "listing/remote.h"\n'}, [], 0,
     ["include graph: ok"], ["ERROR"]),
    ("cli including nativeftp/", {"cli/a.cpp": '#include "nativeftp/x.h"\n'}, [], 1,
     ["ERROR: forbidden include: cli -> nativeftp", "cli/a.cpp:1  nativeftp/x.h"], []),
    ("listing including wininet/", {"listing/a.cpp": '#include "wininet/wininet_errors.h"\n'}, [], 1,
     ["ERROR: forbidden include: listing -> wininet"], []),
    ("the two implementations sideways", {"wininet/a.cpp": '#include "nativeftp/x.h"\n'}, [], 1,
     ["ERROR: sideways include: wininet -> nativeftp"], []),
    ("a cycle through listing/remote.h", {"nativeftp/a.cpp": '#include "listing/remote.h"\n',
                                          "listing/b.cpp": '#include "nativeftp/x.h"\n'}, [], 1,
     ["ERROR: forbidden include: listing -> nativeftp", "ERROR: cycle: nativeftp <-> listing"], []),
    # The engine's levels as before, each above platform/.
    ("ftp including the front end", {"ftp/a.cpp": '#include "cli/console.h"\n'}, [], 1,
     ["ERROR: upward include: ftp -> cli"], []),
    ("listing including settings/", {"listing/a.cpp": '#include "settings/history.h"\n'}, [], 1,
     ["ERROR: upward include: listing -> settings"], []),
    ("a forbidden edge allowed", {"listing/x.cpp": '#include "ftpc/ftp_session.h"\n'},
     ["--allow", "listing:ftpc"], 0, ["allowed forbidden include: listing -> ftpc", "include graph: ok"], []),
]


class IncludeGraph(unittest.TestCase):
    def check(self, p, code, present, absent):
        out = p.stdout + p.stderr
        self.assertEqual(p.returncode, code, out)
        for line in present:
            self.assertIn(line, out)
        for line in absent:
            self.assertNotIn(line, out)

    def test_made_up_trees(self):
        for name, files, extra, code, present, absent in CASES:
            with self.subTest(case=name), tempfile.TemporaryDirectory() as root:
                for path, text in files.items():
                    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(root, path), "w") as f:
                        f.write(text)
                p = subprocess.run([sys.executable, SCRIPT, "--root", root] + extra,
                                   capture_output=True, text=True, timeout=60)
                self.check(p, code, present, absent)

    def test_this_tree(self):
        # The script's own tree by default: it passes, and it did read the engine's includes.
        p = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True, timeout=60)
        self.check(p, 0, ["include graph: ok"], ["ERROR"])
        engine = [line for line in p.stdout.splitlines() if line.split()[:2] == ["listing", "->"]]
        self.assertEqual(len(engine), 1, p.stdout)
        self.assertIn("platform (", engine[0])


if __name__ == "__main__":
    SCRIPT = sys.argv[1]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
