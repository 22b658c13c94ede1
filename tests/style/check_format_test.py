#!/usr/bin/env python3
"""Rule tests of check_format.py on small trees: a formatted tree passes, an unformatted file
fails and is named, build and hidden folders are passed over, a missing clang-format fails."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(HERE, "check_format.py")
CLANG_FORMAT = os.environ.get("MIRVO_CLANG_FORMAT", "clang-format")

FORMATTED = "int Twice(int x) { return 2 * x; }\n"
UNFORMATTED = "int Twice( int x ){return 2*x;}\n"


class CheckFormat(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        shutil.copy(os.path.join(SOURCE_ROOT, ".clang-format"), self.root)

    def tearDown(self):
        shutil.rmtree(self.root)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def run_check(self, clang_format=CLANG_FORMAT):
        run = subprocess.run([sys.executable, CHECK, self.root, "--clang-format", clang_format],
                             capture_output=True, text=True)
        return run.returncode, run.stdout

    def test_cases(self):
        cases = [
            # (files, expected exit status, file named in the output or None)
            ({"core/a.cpp": FORMATTED, "core/a.h": "#pragma once\n"}, 0, None),
            ({"core/a.cpp": FORMATTED, "core/b.cpp": UNFORMATTED}, 1, "core/b.cpp"),
            ({"core/gui/c.h": UNFORMATTED}, 1, "core/gui/c.h"),
            ({"core/a.cpp": FORMATTED, "build/gen.cpp": UNFORMATTED, "build-asan/x.h": UNFORMATTED,
              ".git/y.cpp": UNFORMATTED}, 0, None),
            ({"core/a.cpp": FORMATTED, "elsewhere/CMakeCache.txt": "", "elsewhere/z.cpp": UNFORMATTED}, 0, None),
        ]
        for files, status, named in cases:
            with self.subTest(files=sorted(files)):
                for entry in os.listdir(self.root):
                    if entry != ".clang-format":
                        shutil.rmtree(os.path.join(self.root, entry))
                for path, text in files.items():
                    self.write(path, text)
                code, out = self.run_check()
                self.assertEqual(code, status, out)
                if named:
                    self.assertIn(named, out)
                    self.assertEqual(out.count("clang-format-violations"), 1, out)

    def test_a_missing_clang_format_fails(self):
        self.write("core/a.cpp", FORMATTED)
        code, out = self.run_check(clang_format=os.path.join(self.root, "no-such-clang-format"))
        self.assertEqual(code, 2, out)


if __name__ == "__main__":
    unittest.main()
