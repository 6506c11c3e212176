"""What the header writers share: the tree's formatter, their file options, and writing a file or, with --check,
only telling whether it is stale."""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def formatted(path, text):
    """`text` as clang-format lays it out for a file at `path`, so the written file stays as make format-check wants
    it (the tree's formatter has the last word on layout)."""
    tool = os.environ.get("CLANG_FORMAT", "clang-format-14")
    return subprocess.run([tool, f"--assume-filename={path}"], input=text, capture_output=True, text=True,
                          check=True, cwd=ROOT).stdout


def option(argv, flag, default=None):
    """The absolute path after `flag` in argv, or `default` when the flag is not there."""
    if flag in argv:
        at = argv.index(flag)
        if at + 1 >= len(argv):
            sys.exit(f"{flag} needs a file")
        return os.path.abspath(argv[at + 1])
    return default


def shown_path(path):
    """A path inside the tree relative to it; any other as it is."""
    return os.path.relpath(path, ROOT) if path.startswith(ROOT + os.sep) else path


def write_or_check(path, text, script, check):
    """0 when the file at `path` holds `text` (now). With `check` nothing is written and a stale file gives 1 and a
    line on stderr naming `script`; else a stale file is replaced whole (a temporary file beside it, flushed, then
    renamed over it)."""
    current = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            current = f.read()
    shown = shown_path(path)
    if current == text:
        return 0
    if check:
        print(f"{shown} is out of date: run scripts/{script}", file=sys.stderr)
        return 1
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        out.write(text)
        out.flush()
        os.fsync(out.fileno())
    os.replace(path + ".tmp", path)
    print(f"wrote {shown}")
    return 0
