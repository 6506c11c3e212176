#!/usr/bin/env python3
"""Writes the application side's names for the devices' property numbers (include/qor/device.h, ...) from each
device's property list (core/device/device_property_list.h, ...; LISTS below pairs them).

A list holds one row per property between '// clang-format off' and '// clang-format on':
  QOR_<DEVICE>_INT(id, NAME, source)       an integer property: QOR_<DEVICE>_INT_<NAME> = id
  QOR_<DEVICE>_STRING(id, NAME, source)    a string property: QOR_<DEVICE>_STRING_<NAME> = id
  QOR_<DEVICE>_INT_UNNAMED(id, source)     a number the device answers without giving it a name (likewise _STRING_)
The comment lines right above a row, and a comment at its end, become the name's comment. The runtime includes the
same list for its dispatch; source is the runtime's business and is not read here.

Usage: scripts/gen-property-names.py [--check] [--list FILE --header FILE]
  --check   write nothing; exit 1 when a header differs from what would be written.
  --list    read one other list (the tests' small lists) and write or check --header for it.
Run it after adding, removing or renaming a row; make test fails while a header is out of date. A row the script does
not understand stops it with the list's file and line."""
import os
import re
import sys

from gen_common import ROOT, formatted, option, shown_path, write_or_check

# Each device's list, the header written from it, and the header's words.
LISTS = [
    {
        "prefix": "DEVICE",
        "list": "core/device/device_property_list.h",
        "header": "include/qor/device.h",
        "about": "The device core's properties (device 0) as the application sees them: the numbers that\n"
                 "qorDeviceGetInt, qorDeviceSetInt and qorDeviceGetString take. A number without a name answers -1\n"
                 "or the empty string with error 1, or a fixed value that has no meaning to this runtime.",
        "INT": "qorDeviceGetInt properties; qorDeviceSetInt sets only QOR_DEVICE_INT_EXIT_CODE.",
        "STRING": "qorDeviceGetString properties. Texts from the front end are cut to 63 bytes; every call\n"
                  "overwrites the text the call before returned.",
    },
    {
        "prefix": "SURFACE",
        "list": "win8/surface/surface_property_list.h",
        "header": "include/qor/surface_properties.h",
        "about": "The surface device's properties (device 2) as the application sees them: the numbers that qorSurfaceGetInt takes.",
        "INT": "qorSurfaceGetInt properties; qorSurfaceSetInt sets only QOR_SURFACE_INT_ORIENTATION_LOCK (0-4).",
    },
    {
        "prefix": "GL",
        "list": "win8/gl/gl_property_list.h",
        "header": "include/qor/gl_properties.h",
        "about": "The GL device's properties (device 20) as the application sees them: the numbers that qorGLGetInt takes.",
        "INT": "qorGLGetInt properties.",
    },
    {
        "prefix": "FILE",
        "list": "fs/file_property_list.h",
        "header": "include/qor/file_properties.h",
        "about": "The file device's properties (device 1) as the application sees them: the numbers that qorFileGetInt takes.",
        "INT": "qorFileGetInt properties.",
    },
    {
        "prefix": "DEBUG",
        "list": "core/debug/debug_property_list.h",
        "header": "include/qor/debug_properties.h",
        "about": "The debug device's properties (device 7) as the application sees them: the numbers that qorDebugGetInt and\nqorDebugSetInt take. 0-3 read 0; 0-2 can be set without effect.",
        "INT": "qorDebugGetInt properties; qorDebugSetInt sets only QOR_DEBUG_INT_FONT_SCALE.",
    },
    {
        "prefix": "TIMER",
        "list": "core/events/timer_property_list.h",
        "header": "include/qor/timer_properties.h",
        "about": "The timer device's properties (device 14) as the application sees them: the numbers that qorTimerGetInt takes.",
        "INT": "qorTimerGetInt properties.",
    },
    {
        "prefix": "VIBRA",
        "list": "core/device/vibra_property_list.h",
        "header": "include/qor/vibra_properties.h",
        "about": "The vibration device's properties (device 17) as the application sees them: the numbers that qorVibraGetInt and\nqorVibraSetInt take. There is no vibration hardware: every setting fails as unavailable.",
        "INT": "qorVibraGetInt properties; qorVibraSetInt keeps QOR_VIBRA_INT_STORED and still fails.",
    },
    {
        "prefix": "MEMORY",
        "list": "core/memory/memory_property_list.h",
        "header": "include/qor/memory_properties.h",
        "about": "The memory device's properties (device 9) as the application sees them: the numbers that qorMemoryGetInt and\nqorMemorySetInt take, about the calling thread's current heap.",
        "INT": "qorMemoryGetInt properties; qorMemorySetInt sets only QOR_MEMORY_INT_HEAP.",
    },
    {
        "prefix": "SOUND",
        "list": "win8/sound/sound_property_list.h",
        "header": "include/qor/sound_properties.h",
        "about": "The sound device's properties (device 11) as the application sees them: the numbers that qorSoundGetInt and\nqorSoundSetInt take.",
        "INT": "qorSoundGetInt properties; qorSoundSetInt sets QOR_SOUND_INT_VOLUME and QOR_SOUND_INT_DEFAULT_RATE.",
    },
    {
        "prefix": "SOUND_CHANNEL",
        "list": "win8/sound/sound_channel_property_list.h",
        "header": "include/qor/sound_channel_properties.h",
        "about": "The sound channels' properties as the application sees them: the numbers that qorSoundChannelGetInt and\nqorSoundChannelSetInt take.",
        "INT": "qorSoundChannelGetInt properties; qorSoundChannelSetInt sets PITCH, RATE, USER_WORD and VOLUME.",
    },
    {
        "prefix": "AUDIO",
        "list": "win8/media/audio_property_list.h",
        "header": "include/qor/audio_properties.h",
        "about": "The audio device's properties (device 3) as the application sees them: the numbers that qorAudioGetInt and\nqorAudioSetInt take.",
        "INT": "qorAudioGetInt properties; qorAudioSetInt sets VOLUME, POSITION and CHANNEL.",
    },
    {
        "prefix": "VIDEO",
        "list": "win8/media/video_property_list.h",
        "header": "include/qor/video_properties.h",
        "about": "The video device's properties (device 8) as the application sees them: the numbers that qorVideoGetInt and\nqorVideoSetInt take.",
        "INT": "qorVideoGetInt properties; qorVideoSetInt sets only QOR_VIDEO_INT_VOLUME.",
    },
]

ROW = re.compile(r"^\s*QOR_([A-Z0-9_]+?)_(INT|STRING)(_UNNAMED)?\((.*)$")
NAME = re.compile(r"^[A-Z][A-Z0-9_]*$")
NUMBER = re.compile(r"^(0|[1-9][0-9]*)$")


class ListError(Exception):
    pass


def split_call(text, place):
    """The top-level arguments of a macro call starting after its '(' and the text after its ')'."""
    out, depth, quoted, escaped, current = [], 0, False, False, ""
    for at, ch in enumerate(text):
        if quoted:
            quoted = escaped or ch != '"'
            escaped = not escaped and ch == "\\"
        elif ch == '"':
            quoted = True
        elif ch == "(":
            depth += 1
        elif ch == ")":
            if depth == 0:
                out.append(current.strip())
                return out, text[at + 1:]
            depth -= 1
        elif ch == "," and depth == 0:
            out.append(current.strip())
            current = ""
            continue
        current += ch
    raise ListError(f"{place}: the row must end on its line, with balanced parentheses and quotes")


def comment_text(line):
    return line.strip()[2:].strip()


def read_rows(path, shown):
    """(prefix, kind, name or None, id, comment lines) per row of the list."""
    lines = open(path, encoding="utf-8").read().split("\n")
    try:
        first = lines.index("// clang-format off") + 1
        last = lines.index("// clang-format on")
    except ValueError:
        raise ListError(f"{shown}: the rows must stand between '// clang-format off' and '// clang-format on'")
    rows, above = [], []
    for number in range(first, last):
        line = lines[number]
        place = f"{shown}:{number + 1}"
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            above = []
            continue
        if stripped.startswith("//"):
            above.append(comment_text(stripped))
            continue
        m = ROW.match(line)
        if not m:
            raise ListError(f"{place}: row not understood: {stripped}")
        prefix, kind, unnamed, rest = m.groups()
        arguments, tail = split_call(rest, place)
        tail = tail.strip()
        if tail and not tail.startswith("//"):
            raise ListError(f"{place}: only a comment may follow a row")
        comment = above + ([comment_text(tail)] if tail else [])
        above = []
        wanted = 2 if unnamed else 3
        if len(arguments) != wanted or not all(arguments):
            raise ListError(f"{place}: a QOR_{prefix}_{kind}{unnamed or ''} row takes {wanted} arguments")
        if not NUMBER.match(arguments[0]):
            raise ListError(f"{place}: the property number must be a plain decimal number: {arguments[0]}")
        name = None
        if not unnamed:
            name = arguments[1]
            if not NAME.match(name):
                raise ListError(f"{place}: a name is upper case, digits and underscores: {name}")
        rows.append((prefix, kind, name, int(arguments[0]), comment, place))
    if not rows:
        raise ListError(f"{shown}: the list has no rows")
    prefixes = {row[0] for row in rows}
    if len(prefixes) != 1:
        raise ListError(f"{shown}: rows of more than one device: {', '.join(sorted(prefixes))}")
    for kind in ("INT", "STRING"):
        seen_ids, seen_names, previous = {}, {}, -1
        for prefix, k, name, number, comment, place in rows:
            if k != kind:
                continue
            if number in seen_ids:
                raise ListError(f"{place}: {kind} property {number} is already the row at {seen_ids[number]}")
            if number < previous:
                raise ListError(f"{place}: {kind} rows stand in the order of their numbers")
            if name is not None and name in seen_names:
                raise ListError(f"{place}: the name {name} is already the row at {seen_names[name]}")
            seen_ids[number], previous = place, number
            if name is not None:
                seen_names[name] = place
    return rows


def c_comment(lines, indent):
    if not lines:
        return ""
    text = " ".join(lines)
    return f"{indent}/* {text} */\n"


def render(config, rows, list_shown):
    prefix = config["prefix"]
    guard = "QOR_" + re.sub(r"[^A-Z0-9]", "_", os.path.basename(config["header"]).upper())
    about = config["about"].replace("\n", "\n   ")
    out = [f"/* {about}\n\n   Written by scripts/gen-property-names.py from {list_shown}: change the list and run\n"
           f"   the script rather than editing this file. */\n"
           f"#ifndef {guard}\n#define {guard}\n"]
    for kind in ("INT", "STRING"):
        named = [row for row in rows if row[1] == kind and row[2] is not None]
        if not named:
            continue
        title = config.get(kind, f"QOR_{prefix}_{kind} properties.").replace("\n", "\n   ")
        text = f"/* {title} */\nenum {{\n"
        entries = []
        for _, _, name, number, comment, _ in named:
            entries.append(c_comment(comment, "    ") + f"    QOR_{prefix}_{kind}_{name} = {number}")
        text += ",\n".join(entries) + "\n};\n"
        out.append(text)
    out.append(f"#endif /* {guard} */\n")
    return "\n".join(out)


def one(config, list_path, header_path, check):
    """0 when the header is (now) up to date, 1 when --check finds it stale."""
    rows = read_rows(list_path, shown_path(list_path))
    if rows[0][0] != config["prefix"]:
        raise ListError(f"{shown_path(list_path)}: rows of QOR_{rows[0][0]}, expected QOR_{config['prefix']}")
    list_shown = config["list"] if list_path == os.path.join(ROOT, config["list"]) else os.path.basename(list_path)
    text = formatted(config["header"], render(config, rows, list_shown))
    return write_or_check(header_path, text, "gen-property-names.py", check)


def main(argv):
    check = "--check" in argv
    list_path, header_path = option(argv, "--list"), option(argv, "--header")
    if (list_path is None) != (header_path is None):
        sys.exit("--list and --header go together")
    try:
        if list_path is not None:
            prefix = None
            for line in open(list_path, encoding="utf-8"):
                m = ROW.match(line)
                if m:
                    prefix = m.group(1)
                    break
            config = next((c for c in LISTS if c["prefix"] == prefix), None)
            if config is None:
                config = {"prefix": prefix or "NONE", "list": "", "header": "include/qor/" + os.path.basename(header_path),
                          "about": f"QOR_{prefix} properties."}
            return one(config, list_path, header_path, check)
        status = 0
        for config in LISTS:
            status |= one(config, os.path.join(ROOT, config["list"]), os.path.join(ROOT, config["header"]), check)
        return status
    except ListError as error:
        print(error, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
