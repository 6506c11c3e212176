#!/usr/bin/env python3
"""Writes include/qor_native/runtime_classes.h, the runtime classes' interfaces as a front end sees them, from the
class list bridge/class_list.h (its opening comment describes the rows).

Usage: scripts/gen-runtime-classes.py [--check] [--list FILE] [--header FILE]
  --check   write nothing; exit 1 when the header differs from what would be written.
  --list    read another list (the tests' small lists); --header: write or check another file.
Run it after adding, removing or changing a row; make test fails while the header is out of date. A row the script
does not understand, or one out of place, stops it with the list's file and line."""
import os
import re
import sys

from gen_common import ROOT, formatted, option, write_or_check

LIST = os.path.join(ROOT, "bridge", "class_list.h")
HEADER = os.path.join(ROOT, "include", "qor_native", "runtime_classes.h")

ROW_START = re.compile(r"^\s*(QOR_[A-Z]+)\(")
IID = re.compile(r'^"([0-9A-F]{8})-([0-9A-F]{4})-([0-9A-F]{4})-([0-9A-F]{4})-([0-9A-F]{12})"$')
NAME = re.compile(r"^[A-Za-z_]\w*$")
ARGUMENTS = {"QOR_SHIM": 4, "QOR_NATIVE": 3, "QOR_CLASS": 3, "QOR_STATICS": 1, "QOR_FACTORY": 1,
             "QOR_INTERFACE": 3, "QOR_METHOD": 2}
BODIES = ("pattern", "own")
# The kinds of QOR_CLASS, with the interface their factory adds in front of the activation interface.
KINDS = {"loader": None, "data": None, "nodefault": None, "nodefault_statics": "QOR_STATICS",
         "plain_statics": "QOR_STATICS", "runnable": "QOR_FACTORY"}

PREAMBLE = """\
// The interfaces of the runtime's {count} classes as a front end sees them: each class's default interface (its own
// methods, behind the inspectable base), the statics and factory interfaces of the class factories, and the
// marker interface of the native-interface classes. Both the runtime and a front end include this.
//
// Written by scripts/gen-runtime-classes.py from the class list, bridge/class_list.h: change the list and run the
// script rather than editing this file.
#pragma once

#include <cstdint>

#include "platform/rt/event_source.h"
#include "platform/rt/unknown.h"
#include "qor_native/front_end.h"
#include "qor_native/storage_types.h"

template <class T> struct IVectorView; // platform/rt/vector_view.h
"""

SHIM_REGISTER = "False when an object is already registered; a null object is accepted and nothing is stored."
SHIM_UNREGISTER = "False when nothing is registered."
SHIM_GET = "The registered object with a reference added, or null."


class ListError(Exception):
    pass


class Interface:
    def __init__(self, name, base, iid, comment, place):
        self.name, self.base, self.iid, self.comment, self.place = name, base, iid, comment, place
        self.methods = []  # (comment lines, name, parameters)
        self.fixed = False  # the shim pattern's methods: no QOR_METHOD rows


def split_arguments(text, place):
    """The top-level arguments of a macro call's argument text (commas inside parentheses and quotes stay)."""
    out, depth, quoted, current = [], 0, False, ""
    for ch in text:
        if quoted:
            quoted = ch != '"'
        elif ch == '"':
            quoted = True
        elif ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
            if depth < 0:
                raise ListError(f"{place}: unbalanced parentheses")
        elif ch == "," and depth == 0:
            out.append(current.strip())
            current = ""
            continue
        current += ch
    if depth or quoted:
        raise ListError(f"{place}: unbalanced parentheses or quotes")
    out.append(current.strip())
    return out


def read_rows(path):
    """(macro, arguments, comment lines, place) for each row between the list's clang-format markers."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    try:
        first = lines.index("// clang-format off") + 1
        last = lines.index("// clang-format on")
    except ValueError:
        raise ListError(f"{path}: the rows must stand between '// clang-format off' and '// clang-format on'")
    rows, comment, n = [], [], first
    while n < last:
        line, place = lines[n], f"{path}:{n + 1}"
        stripped = line.strip()
        n += 1
        if not stripped:
            comment = []
            continue
        if stripped.startswith("//"):
            comment.append(stripped[3:] if stripped.startswith("// ") else stripped[2:].strip())
            continue
        m = ROW_START.match(line)
        if not m or m.group(1) not in ARGUMENTS:
            raise ListError(f"{place}: not a row: {stripped}")
        text = stripped
        while text.count("(") > text.count(")") and n < last:
            text += " " + lines[n].strip()
            n += 1
        if not text.endswith(")") or text.count("(") != text.count(")"):
            raise ListError(f"{place}: row not closed: {stripped}")
        macro = m.group(1)
        arguments = split_arguments(text[len(macro) + 1:-1], place)
        if len(arguments) != ARGUMENTS[macro]:
            raise ListError(f"{place}: {macro} takes {ARGUMENTS[macro]} arguments, not {len(arguments)}")
        rows.append((macro, arguments, comment, place))
        comment = []
    return rows


def iid_of(text, place):
    m = IID.match(text)
    if not m:
        raise ListError(f'{place}: identifier {text} is not of the form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"')
    return m.groups()


def name_of(text, place, what="name"):
    if not NAME.match(text):
        raise ListError(f"{place}: {what} {text!r} is not an identifier")
    return text


def build(rows):
    """The classes (name, kind) and the interfaces in header order, checked for place and shape."""
    classes, interfaces = [], []
    last_class = None  # (name, what its factory still needs: None, "QOR_STATICS" or "QOR_FACTORY")
    current = None  # the interface QOR_METHOD rows add to

    def close_class(place):
        if last_class and last_class[1]:
            raise ListError(f"{place}: class {last_class[0]} needs its {last_class[1]} row before the next class")

    for macro, args, comment, place in rows:
        if macro == "QOR_METHOD":
            if current is None or current.fixed:
                raise ListError(f"{place}: QOR_METHOD follows no interface that takes methods")
            name = name_of(args[0], place, "method")
            parameters = args[1]
            if not (parameters.startswith("(") and parameters.endswith(")")):
                raise ListError(f"{place}: the parameters of {name} must stand in parentheses")
            if any(m[1] == name for m in current.methods):
                raise ListError(f"{place}: {current.name} has a method {name} already")
            current.methods.append((comment, name, " ".join(parameters[1:-1].split())))
            continue
        if macro in ("QOR_SHIM", "QOR_NATIVE", "QOR_CLASS"):
            close_class(place)
            name = name_of(args[0], place)
            if macro == "QOR_SHIM":
                kind, front_end, body = "shim", name_of(args[1], place, "front-end interface"), args[2]
            elif macro == "QOR_NATIVE":
                kind, front_end, body = "native", None, args[1]
            else:
                kind, front_end, body = args[1], None, "own"
                if kind not in KINDS:
                    raise ListError(f"{place}: kind {kind} is none of {', '.join(KINDS)}")
            if body not in BODIES:
                raise ListError(f"{place}: body {body} is neither pattern nor own")
            classes.append((name, kind))
            current = Interface(f"__I{name}PublicNonVirtuals", "IInspectable", iid_of(args[-1], place), comment,
                                place)
            current.front_end, current.body, current.kind = front_end, body, kind
            if kind == "shim":
                current.methods = [([SHIM_REGISTER], "Register", f"{front_end} *object, bool *result"),
                                   ([SHIM_UNREGISTER], "Unregister", "bool *result")]
                current.fixed = True
            interfaces.append(current)
            last_class = (name, "QOR_STATICS" if kind == "shim" else KINDS.get(kind))
            continue
        if macro in ("QOR_STATICS", "QOR_FACTORY"):
            if not last_class or last_class[1] != macro:
                raise ListError(f"{place}: {macro} here belongs to no class row that wants one")
            owner = next(i for i in reversed(interfaces) if i.name == f"__I{last_class[0]}PublicNonVirtuals")
            suffix = "Statics" if macro == "QOR_STATICS" else "Factory"
            current = Interface(f"__I{last_class[0]}{suffix}", "IInspectable", iid_of(args[0], place), comment,
                                place)
            if owner.kind == "shim":
                current.methods = [([SHIM_GET], "GetRegistered", f"{owner.front_end} **result")]
                current.fixed = True
            interfaces.append(current)
            last_class = (last_class[0], None)
            continue
        # QOR_INTERFACE
        base = args[1]
        if base not in ("IInspectable", "IUnknown"):
            raise ListError(f"{place}: base {base} is neither IInspectable nor IUnknown")
        current = Interface(name_of(args[0], place), base, iid_of(args[2], place), comment, place)
        interfaces.append(current)
    if rows:
        close_class(rows[-1][3])
    for i in interfaces:
        if getattr(i, "body", None) == "pattern" and i.kind == "native" and i.methods:
            raise ListError(f"{i.place}: a native-interface class with methods has a class of its own (body own)")
    seen = {}
    for i in interfaces:
        for other, key in ((seen.get(i.name), i.name), (seen.get(i.iid), i.iid)):
            if other:
                raise ListError(f"{i.place}: {i.name} repeats {'the name' if key == i.name else 'the identifier'} "
                                f"of {other.name} ({other.place})")
        seen[i.name] = seen[i.iid] = i
    return classes, interfaces


def guid(iid):
    d1, d2, d3, d4, d5 = iid
    tail = d4 + d5
    tail = ", ".join(f"0x{tail[k:k + 2]}" for k in range(0, 16, 2))
    return f"{{0x{d1}, 0x{d2}, 0x{d3}, {{{tail}}}}}"


def render(classes, interfaces):
    out = [PREAMBLE.format(count=len(classes))]
    for i in interfaces:
        text = "".join(f"// {line}\n" if line else "//\n" for line in i.comment)
        text += f"struct {i.name} : {i.base} {{\n"
        text += f"    static constexpr GUID kIid{guid(i.iid)};\n"
        for comment, name, parameters in i.methods:
            text += "".join(f"    // {line}\n" if line else "    //\n" for line in comment)
            text += f"    virtual HRESULT {name}({parameters}) = 0;\n"
        text += f"\nprotected:\n    ~{i.name}() = default;\n}};\n"
        out.append(text)
    return "\n".join(out)


def main(argv):
    check = "--check" in argv
    list_path = option(argv, "--list", LIST)
    header_path = option(argv, "--header", HEADER)
    try:
        classes, interfaces = build(read_rows(list_path))
    except ListError as error:
        print(error, file=sys.stderr)
        return 2
    text = formatted(os.path.relpath(header_path, ROOT) if header_path.startswith(ROOT) else HEADER,
                     render(classes, interfaces))
    return write_or_check(header_path, text, "gen-runtime-classes.py", check)

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
