#!/usr/bin/python3
"""scripts/include-graph on small made-up trees: what it must refuse and what it must let pass.

usage: include_graph_test.py SCRIPT
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

# (case, {file: text}, extra arguments, exit code, a line the output must hold)
CASES = [
    ("downward includes pass", {"listing/a.cpp": '#include "platform/platform.h"\n',
                                "ui/b.cpp": '#include "settings/history.h"\n'}, [], 0, "include graph: ok"),
    ("upward", {"platform/a.cpp": '#include "listing/walker.h"\n'}, [], 1,
     "ERROR: upward include: platform -> listing"),
    ("upward through angle brackets", {"listing/a.h": "#include <ftp/job.h>\n"}, [], 1,
     "ERROR: upward include: listing -> ftp"),
    ("upward past spaces", {"ftpc/a.cpp": '  #  include "posix/win32.h"\n'}, [], 1,
     "ERROR: upward include: ftpc -> posix"),
    ("sideways between the front ends", {"cli/a.cpp": '#include "ui/version.h"\n'}, [], 1,
     "ERROR: sideways include: cli -> ui"),
    ("cycle", {"ftp/a.cpp": '#include "listing/options.h"\n',
               "listing/b.cpp": '#include "ftp/job.h"\n'}, [], 1, "ERROR: cycle: listing <-> ftp"),
    ("an allowed edge", {"ftpc/a.h": '#include "posix/win32.h"\n',
                         "posix/b.cpp": '#include "ftpc/a.h"\n'}, ["--allow", "ftpc:posix"], 0,
     "allowed cycle: ftpc <-> posix"),
    ("folders outside the product", {"settings/a.cpp": '#include "resources/ids.h"\n',
                                     "tests/b.cpp": '#include "ui/main_dialog.h"\n'}, [], 0, "include graph: ok"),
    ("the file that names the offence", {"listing/deep/a.cpp": '\n\n#include "cli/console.h"\n'},
     [], 1, "listing/deep/a.cpp:3"),
]


class IncludeGraph(unittest.TestCase):
    def test_cases(self):
        for name, files, extra, code, line in CASES:
            with self.subTest(case=name), tempfile.TemporaryDirectory() as root:
                for path, text in files.items():
                    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(root, path), "w") as f:
                        f.write(text)
                p = subprocess.run([sys.executable, SCRIPT, "--root", root] + extra,
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(p.returncode, code, p.stdout + p.stderr)
                self.assertIn(line, p.stdout)


if __name__ == "__main__":
    SCRIPT = sys.argv[1]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
