#!/usr/bin/env python3
"""Runs clang-tidy, with the checks of the tree's .clang-tidy, over every C and C++ file of the repository that
the build compiles, a few files at a time.

The compile commands are the build's own (BUILD/compile_commands.json, written when CMake configures it). They are
GCC's, so clang is told not to stop at the GCC-only warning options and arguments among them. Files the build tree
writes and files outside the repository are left alone: only tracked files are checked.

Usage: scripts/lint.py [--root DIR] [--build DIR] [--jobs N] [--clang-tidy PROGRAM] [FILE...]
  --root  the repository (default: the one this script is in); --build: its build folder (default ROOT/build).
  FILE    check only these files (paths from the repository's root); default: every file of the database.
Prints nothing and exits 0 when every file is clean; otherwise prints each finding once (a header's finding may
come from several files) and exits 1. Exits 2 when there is nothing to check."""
import argparse
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# clang-tidy's own counting lines, which are not part of a finding.
NOISE = re.compile(r"^(\d+ (warnings?|errors?) (generated|treated as errors)|Error while processing |Suppressed \d+ )")
EXTRA_ARGS = ["--extra-arg=-Wno-unknown-warning-option", "--extra-arg=-Wno-unknown-argument"]


def tracked_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True, capture_output=True).stdout
    return {os.path.join(root, name) for name in out.decode().split("\0") if name}


def database_files(build):
    path = os.path.join(build, "compile_commands.json")
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    files = {}  # in the database's order, each once (a file may be compiled into several targets)
    for entry in entries:
        files.setdefault(os.path.realpath(os.path.join(entry["directory"], entry["file"])), None)
    return list(files)


def blocks(text):
    """Splits clang-tidy's output into findings: a line with ': warning: ' or ': error: ' and the lines that show
    it, up to the next such line."""
    found = []
    for line in text.splitlines():
        if ": warning: " in line or ": error: " in line:
            found.append([line])
        elif found and not NOISE.match(line):
            found[-1].append(line)
    return ["\n".join(block) for block in found]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=HERE)
    parser.add_argument("--build")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--clang-tidy", default=os.environ.get("CLANG_TIDY", "clang-tidy-14"))
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    build = os.path.abspath(args.build or os.path.join(root, "build"))

    try:
        compiled = database_files(build)
    except OSError as e:
        print(f"lint: no compile database in {build} ({e.strerror}); configure the build first", file=sys.stderr)
        return 2
    tracked = tracked_files(root)
    files = [name for name in compiled if name in tracked]
    if args.files:
        wanted = {os.path.realpath(os.path.join(root, name)) for name in args.files}
        missing = sorted(wanted - set(files))
        if missing:
            print("lint: not in the compile database: " + " ".join(missing), file=sys.stderr)
            return 2
        files = [name for name in files if name in wanted]
    if not files:
        print(f"lint: no file of the repository in {build}/compile_commands.json", file=sys.stderr)
        return 2

    def run(name):
        try:
            proc = subprocess.run([args.clang_tidy, "-p", build, "--quiet", *EXTRA_ARGS, name], capture_output=True,
                                  text=True)
        except OSError as e:
            return name, 127, f"{args.clang_tidy}: {e.strerror}"
        return name, proc.returncode, proc.stdout + proc.stderr

    seen = set()
    failed = []
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for name, code, output in pool.map(run, files):
            if code == 0:
                continue
            failed.append(name)
            found = blocks(output)
            if not found:
                # clang-tidy failed without a finding (it could not run, or could not read the file).
                found = [f"{os.path.relpath(name, root)}: clang-tidy exited with {code}\n{output.rstrip()}"]
            for block in found:
                if block not in seen:
                    seen.add(block)
                    print(block)
    if failed:
        print(f"lint: {len(seen)} findings from {len(failed)} of {len(files)} files", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
