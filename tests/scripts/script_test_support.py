"""What the script tests share: the path of one of the tree's scripts, a small git checkout of their own to run a
script on, and a header writer run on a list and a header of their own."""
import contextlib
import os
import subprocess
import sys
import tempfile

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def script(name):
    return os.path.join(SCRIPTS, name)


def read_or_none(path):
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return f.read()


def write_files(root, files):
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write(text)


@contextlib.contextmanager
def git_tree(files):
    """A temporary git checkout with `files` (path: text) written and added; gives its folder."""
    with tempfile.TemporaryDirectory() as root:
        write_files(root, files)
        subprocess.run(["git", "-C", root, "init", "-q"], check=True)
        subprocess.run(["git", "-C", root, "add", "-A"], check=True)
        yield root


def run_script(path, *args):
    return subprocess.run([sys.executable, path, *args], capture_output=True, text=True)


def run_writer(path, list_name, header_name, list_text, header_text=None, check=False):
    """Runs a header writer on its --list and --header in a temporary folder (the header there first when
    header_text is given). Gives the exit status, stderr with the list's path as LIST, and the header as it is
    afterwards (None when there is none)."""
    with tempfile.TemporaryDirectory() as folder:
        list_path = os.path.join(folder, list_name)
        header_path = os.path.join(folder, header_name)
        write_files(folder, {list_name: list_text})
        if header_text is not None:
            write_files(folder, {header_name: header_text})
        r = run_script(path, "--list", list_path, "--header", header_path, *(["--check"] if check else []))
        return r.returncode, r.stderr.replace(list_path, "LIST"), read_or_none(header_path)
