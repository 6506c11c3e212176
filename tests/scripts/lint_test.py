#!/usr/bin/env python3
"""The lint driver on a small checkout of its own, with a stand-in for clang-tidy that prints each file's text
and fails when the text holds a finding: only tracked files of the compile database are checked, each once; a clean
run prints nothing; each finding is printed once, without clang-tidy's counting lines; a failure without a finding
names its file; a missing database or a file outside it stops the run."""
import json
import os
import stat
import sys
import unittest

from script_test_support import git_tree, run_script, script, write_files

SCRIPT = script("lint.py")

# Prints the file's text (its last argument); exits 1 when it has a finding or says FAIL, as clang-tidy does with
# warnings as errors. Every call is appended to calls.log beside it.
FAKE_TIDY = """#!{python}
import os, sys
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "calls.log"), "a") as log:
    log.write(" ".join(sys.argv[1:]) + "\\n")
text = open(sys.argv[-1]).read()
sys.stdout.write(text)
sys.stderr.write("3 warnings generated.\\n")
sys.exit(1 if ": error: " in text or "FAIL" in text else 0)
"""

HEADER_FINDING = "src/shared.h:3:1: error: macro argument should be enclosed in parentheses [x]\n#define A(x) x\n"


def lint(files, database, *args):
    """Runs the driver over a checkout of `files` whose build folder's database lists `database` (paths from the
    checkout; absolute ones as they are). Gives the exit status, stdout, stderr and the files clang-tidy was given."""
    with git_tree(files) as root:
        build = os.path.join(root, "build")
        tidy = os.path.join(root, "build", "tools", "clang-tidy")
        write_files(root, {"build/tools/clang-tidy": FAKE_TIDY.format(python=sys.executable)})
        os.chmod(tidy, os.stat(tidy).st_mode | stat.S_IEXEC)
        if database is not None:
            entries = [{"directory": build, "file": os.path.join(root, f), "command": "c++ -c " + f} for f in database]
            write_files(root, {"build/compile_commands.json": json.dumps(entries)})
        r = run_script(SCRIPT, "--root", root, "--jobs", "2", "--clang-tidy", tidy, *args)
        log = os.path.join(root, "build", "tools", "calls.log")
        calls = []
        if os.path.exists(log):
            with open(log) as f:
                calls = [line.split() for line in f.read().splitlines()]
        checked = sorted(os.path.relpath(c[-1], root) for c in calls)
        for c in calls:
            assert c[:3] == ["-p", build, "--quiet"], c
        return r.returncode, r.stdout.replace(root + "/", ""), r.stderr, checked


class Lint(unittest.TestCase):
    def test_clean_tracked_files_each_once_and_silent(self):
        status, out, err, checked = lint(
            {"src/a.cpp": "int a;\n", "src/b.c": "int b;\n", "notes.txt": "FAIL\n"},
            ["src/a.cpp", "src/b.c", "src/a.cpp", "build/generated.cpp", "/usr/include/outside.cpp"])
        self.assertEqual((status, out, err), (0, "", ""))
        self.assertEqual(checked, ["src/a.cpp", "src/b.c"])

    def test_each_finding_once_without_counting_lines(self):
        own = "src/b.cpp:7:5: error: the value returned by this function should be used [y]\n    f();\n"
        status, out, err, checked = lint(
            {"src/a.cpp": HEADER_FINDING, "src/b.cpp": HEADER_FINDING + own, "src/c.cpp": "int c;\n"},
            ["src/a.cpp", "src/b.cpp", "src/c.cpp"])
        self.assertEqual(status, 1)
        self.assertEqual(out, HEADER_FINDING + own)
        self.assertIn("2 findings from 2 of 3 files", err)
        self.assertEqual(checked, ["src/a.cpp", "src/b.cpp", "src/c.cpp"])

    def test_a_failure_without_a_finding_names_its_file(self):
        status, out, _, _ = lint({"src/a.cpp": "FAIL: cannot read\n", "src/b.cpp": "int b;\n"},
                                 ["src/a.cpp", "src/b.cpp"])
        self.assertEqual(status, 1)
        self.assertEqual(out, "src/a.cpp: clang-tidy exited with 1\nFAIL: cannot read\n3 warnings generated.\n")

    def test_named_files_only(self):
        status, out, _, checked = lint({"src/a.cpp": HEADER_FINDING, "src/b.cpp": "int b;\n"},
                                       ["src/a.cpp", "src/b.cpp"], "src/b.cpp")
        self.assertEqual((status, out, checked), (0, "", ["src/b.cpp"]))

    def test_nothing_to_check_stops_the_run(self):
        cases = [
            ("no database", None, []),
            ("no tracked file in it", ["build/generated.cpp"], []),
            ("a named file not in it", ["src/a.cpp"], ["src/other.cpp"]),
        ]
        for name, database, args in cases:
            with self.subTest(name):
                status, out, err, checked = lint({"src/a.cpp": "int a;\n", "src/other.cpp": "int o;\n"}, database,
                                                 *args)
                self.assertEqual((status, out, checked), (2, "", []))
                self.assertTrue(err.startswith("lint: "), err)


if __name__ == "__main__":
    unittest.main()
