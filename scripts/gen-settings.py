#!/usr/bin/env python3
"""Writes docs/settings.md, the table of every setting the runtime reads, from the runtime's list of settings
core/config/config_settings_list.h, and checks that runtime code names settings only through that list.

Usage: scripts/gen-settings.py [--check] [ROOT]
  --check  write nothing; exit 1 when docs/settings.md differs from what would be written, or when a runtime
           source writes a setting's name as a string literal (each is printed as FILE:LINE: ...).
Runtime code reads a setting through its constant (qor::setting::Key, core/config/config_settings.h). A literal
counts when its whole text is a setting's name, a series' pattern, the text of a pattern before its number or
word ("Disable") or a member of a series (MemSize3, DisableSocket); a message that mentions a setting inside a sentence does not, and neither do comments. Tests,
benchmarks, fuzz targets, samples (applications with settings of their own) and the scripts are not runtime
code."""
import os
import re
import subprocess
import sys

LIST = os.path.join("core", "config", "config_settings_list.h")
DOC = os.path.join("docs", "settings.md")
NOT_RUNTIME = ("tests/", "bench/", "fuzz/", "samples/", "scripts/")
TYPES = {"Int": "integer", "Bool": "boolean", "String": "text", "Key": "key name"}
NUMBER = re.compile(r"^-?(0[xX][0-9A-Fa-f]+|\d+)$")
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class ListError(Exception):
    pass


def digit_separator(text, i):
    """Whether the quote at i separates the digits of a number (10'000)."""
    if i + 1 >= len(text) or text[i + 1] not in "0123456789abcdefABCDEF":
        return False
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] == "'"):
        j -= 1
    return j < i and text[j].isdigit()


def c_tokens(text):
    """Yields (kind, value, line) for the string literals ("s") and the other characters ("c") of C text,
    with comments dropped."""
    i, line, n = 0, 1, len(text)
    while i < n:
        ch = text[i]
        if ch == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif ch == "'" and digit_separator(text, i):
            i += 1
        elif ch == '"' or ch == "'":
            start_line = line
            j = i + 1
            value = []
            while j < n and text[j] != ch:
                if text[j] == "\\" and j + 1 < n:
                    value.append(text[j:j + 2] if text[j + 1] != ch and text[j + 1] != "\\" else text[j + 1])
                    j += 2
                    continue
                if text[j] == "\n":
                    line += 1
                value.append(text[j])
                j += 1
            i = j + 1
            if ch == '"':
                yield "s", "".join(value), start_line
        else:
            yield "c", ch, line
            i += 1


def split_args(tokens):
    """The arguments of one row: each a list of its literal strings, or the text of a bare argument."""
    args, current, depth = [], [], 0
    for kind, value, _ in tokens:
        if kind == "c" and value == "(":
            depth += 1
            if depth == 1:
                continue
        if kind == "c" and value == ")":
            depth -= 1
            if depth == 0:
                args.append(current)
                return args
        if kind == "c" and value == "," and depth == 1:
            args.append(current)
            current = []
            continue
        current.append((kind, value))
    raise ListError("row not closed")


def arg_text(arg):
    return "".join(v for k, v in arg if k == "c").strip()


def arg_string(arg):
    if not arg or any(k == "c" and not v.isspace() for k, v in arg):
        return None
    return "".join(v for k, v in arg if k == "s")


def read_list(root):
    """The rows: dicts of kind ('setting' or 'series'), section, name, type, default, pattern, what, group."""
    path = os.path.join(root, LIST)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    rows = []
    group = ""
    lines = text.split("\n")
    offsets = [0]
    for l in lines:
        offsets.append(offsets[-1] + len(l) + 1)
    for number, l in enumerate(lines, 1):
        m = re.match(r"^// ---- (.*)$", l)
        if m:
            group = m.group(1).strip()
            continue
        m = re.match(r"^(QOR_SETTING|QOR_SETTING_SERIES)\(", l)
        if not m:
            continue
        where = f"{LIST}:{number}"
        start = offsets[number - 1] + len(m.group(1))
        try:
            args = split_args(c_tokens(text[start:]))
        except ListError as e:
            raise ListError(f"{where}: {e}")
        series = m.group(1) == "QOR_SETTING_SERIES"
        if len(args) != (6 if series else 5):
            raise ListError(f"{where}: {len(args)} arguments, expected {6 if series else 5}")
        section, name, type_, default = (arg_text(a) for a in args[:4])
        pattern = arg_string(args[4]) if series else None
        what = arg_string(args[-1])
        for label, value in (("section", section), ("name", name)):
            if not IDENT.match(value):
                raise ListError(f"{where}: the {label} \"{value}\" is not a name")
        if type_ not in TYPES:
            raise ListError(f"{where}: type \"{type_}\" is none of {', '.join(TYPES)}")
        if default != "kNoDefault":
            if type_ in ("Int", "Key") and not NUMBER.match(default):
                raise ListError(f"{where}: the default \"{default}\" of an {type_} is not a number")
            if type_ == "Bool" and default not in ("true", "false"):
                raise ListError(f"{where}: the default \"{default}\" of a Bool is not true or false")
            if type_ == "String":
                value = arg_string(args[3])
                if value is None:
                    raise ListError(f"{where}: the default of a String is not a string literal")
                default = '"' + value + '"'
        if series and (pattern is None or len(re.findall(r"%[ds]", pattern)) != 1 or pattern.count("%") != 1):
            raise ListError(f"{where}: a series pattern holds exactly one %d or %s")
        if not what:
            raise ListError(f"{where}: what the setting does is missing")
        rows.append(dict(kind="series" if series else "setting", section=section, name=name, type=type_,
                         default=default, pattern=pattern, what=" ".join(what.split()), group=group))
    seen = {}
    for row in rows:
        key = (row["section"].lower(), (row["pattern"] or row["name"]).lower())
        if key in seen:
            raise ListError(f"{LIST}: {row['name']} repeats {seen[key]}")
        seen[key] = row["name"]
    if not rows:
        raise ListError(f"{LIST}: no rows")
    return rows


def shown_name(row):
    if row["kind"] == "series":
        return row["pattern"].replace("%d", "<n>").replace("%s", "<name>")
    return row["name"]


def shown_default(row):
    d = row["default"]
    if d == "kNoDefault":
        return "none"
    if row["type"] == "Key":
        return f"key {d}"
    if d.lower().startswith(("0x", "-0x")):
        return f"{d} ({int(d, 16)})"
    return d


def render(rows):
    out = [
        "# Settings",
        "",
        "Every setting the runtime reads from the configuration texts (`qor.ubr`, then `app.ubr`) or writes into",
        "them, with its section, type, default and meaning. A line `Key=value` below `[SECTION]` sets it. An",
        "integer is read with `%i` (decimal, `0x` hexadecimal or `0` octal); a text beginning with `true` or `on`",
        "reads 1 and one beginning with `false` or `off` reads 0. A boolean is true when the low byte of that",
        "integer is not 0. A name with `<n>` is a series: `<n>` stands for a number, `<name>` for a word. A",
        "default of none means a missing setting has the meaning its text gives.",
        "",
        "Written by `scripts/gen-settings.py` from `core/config/config_settings_list.h`; do not edit by hand.",
    ]
    group = None
    for row in rows:
        if row["group"] != group:
            group = row["group"]
            out += ["", f"## {group[0].upper() + group[1:]}" if group else "## Settings", "",
                    "| setting | section | type | default | what it does |", "|---|---|---|---|---|"]
        what = row["what"].replace("|", "\\|")
        default = shown_default(row).replace("|", "\\|")
        out.append(f"| `{shown_name(row)}` | [{row['section']}] | {TYPES[row['type']]} | {default} | {what} |")
    return "\n".join(out) + "\n"


def literal_matchers(rows):
    names = {}
    series = []
    for row in rows:
        if row["kind"] == "series":
            names[row["pattern"]] = row["name"]
            # The text before the number or word: a name put together from pieces ("Disable" #name).
            names.setdefault(re.split(r"%[ds]", row["pattern"])[0], row["name"])
            regex = re.escape(row["pattern"]).replace("%d", r"\d+").replace("%s", r"[A-Z][A-Za-z0-9]*")
            series.append((re.compile("^" + regex + "$"), row["name"]))
        else:
            names[row["name"]] = row["name"]
    return names, series


def find_literals(root, rows):
    names, series = literal_matchers(rows)
    files = subprocess.run(["git", "-C", root, "ls-files", "*.h", "*.c", "*.cpp"], capture_output=True, text=True,
                           check=True).stdout.split()
    bad = []
    for source in files:
        if source.startswith(NOT_RUNTIME) or source == LIST.replace(os.sep, "/"):
            continue
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for kind, value, line in c_tokens(text):
            if kind != "s":
                continue
            constant = names.get(value)
            if constant is None:
                constant = next((name for regex, name in series if regex.match(value)), None)
            if constant is not None:
                bad.append(f"{source}:{line}: the setting name \"{value}\" is written as a literal; "
                           f"use qor::setting::{constant}")
    return bad


def main(argv):
    check = "--check" in argv
    rest = [a for a in argv if a != "--check"]
    root = rest[0] if rest else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    try:
        rows = read_list(root)
    except ListError as e:
        print(e, file=sys.stderr)
        return 1
    text = render(rows)
    doc = os.path.join(root, DOC)
    if not check:
        os.makedirs(os.path.dirname(doc), exist_ok=True)
        with open(doc, "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    status = 0
    current = None
    if os.path.exists(doc):
        with open(doc, encoding="utf-8") as f:
            current = f.read()
    if current != text:
        print(f"{DOC}: differs from the list of settings; run scripts/gen-settings.py")
        status = 1
    bad = find_literals(root, rows)
    for line in bad:
        print(line)
    if bad:
        print(f"{len(bad)} setting name(s) written as literals", file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
