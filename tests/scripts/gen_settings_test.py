#!/usr/bin/env python3
"""The settings script on small trees of its own: the table it writes, the check of that table, the rows it
refuses with their place, and the setting names it finds written as literals in runtime code (and those it
leaves: comments, sentences, tests)."""
import os
import unittest

from script_test_support import git_tree, read_or_none, run_script, script

SCRIPT = script("gen-settings.py")
LIST_PATH = "core/config/config_settings_list.h"

LIST = '''// rows
#ifndef QOR_SETTING_SERIES
#define QOR_SETTING_SERIES(Section, Name, type, def, pattern, what)
#endif
// ---- sound
QOR_SETTING(QOR, SoundVolDefault, Int, 256, "The master volume; "
            "at most 256.")
QOR_SETTING(QOR, SoundStereo, Bool, false, "Stereo | not mono.")
// ---- memory
QOR_SETTING(QOR, MemRequiredToRunApp, Int, 0x10000, "Bytes needed.")
QOR_SETTING(QOR, DispFixRot, String, "Free", "The lock, e.g. \\"ram://\\".")
QOR_SETTING(QOR, KeyAbsOk, Key, 4, "The real key.")
QOR_SETTING(GL, DXFeatureLevel, Int, kNoDefault, "Levels.")
QOR_SETTING_SERIES(QOR, MemSizeN, Int, kNoDefault, "MemSize%d", "Heap sizes.")
QOR_SETTING_SERIES(QOR, ModuleSwitch, Bool, false, "Disable%s", "Switches.")
#undef QOR_SETTING
'''


def run_on(files, *args):
    with git_tree(files) as root:
        r = run_script(SCRIPT, *args, root)
        return r.returncode, r.stdout + r.stderr, read_or_none(os.path.join(root, "docs", "settings.md"))


def table_lines(doc):
    return [l for l in doc.splitlines() if l.startswith("| `")]


class GenSettings(unittest.TestCase):
    def test_the_table_lists_every_row_with_section_type_default_and_meaning(self):
        status, out, doc = run_on({LIST_PATH: LIST})
        self.assertEqual(status, 0, out)
        self.assertEqual(table_lines(doc), [
            "| `SoundVolDefault` | [QOR] | integer | 256 | The master volume; at most 256. |",
            "| `SoundStereo` | [QOR] | boolean | false | Stereo \\| not mono. |",
            "| `MemRequiredToRunApp` | [QOR] | integer | 0x10000 (65536) | Bytes needed. |",
            '| `DispFixRot` | [QOR] | text | "Free" | The lock, e.g. "ram://". |',
            "| `KeyAbsOk` | [QOR] | key name | key 4 | The real key. |",
            "| `DXFeatureLevel` | [GL] | integer | none | Levels. |",
            "| `MemSize<n>` | [QOR] | integer | none | Heap sizes. |",
            "| `Disable<name>` | [QOR] | boolean | false | Switches. |",
        ])
        self.assertIn("## Sound", doc)
        self.assertIn("## Memory", doc)

    def test_the_check_passes_on_a_current_table_and_names_a_stale_one(self):
        _, _, doc = run_on({LIST_PATH: LIST})
        status, out, _ = run_on({LIST_PATH: LIST, "docs/settings.md": doc}, "--check")
        self.assertEqual(status, 0, out)
        stale = doc.replace("Bytes needed.", "Bytes.")
        status, out, _ = run_on({LIST_PATH: LIST, "docs/settings.md": stale}, "--check")
        self.assertEqual(status, 1)
        self.assertIn("docs/settings.md: differs from the list of settings", out)
        status, out, _ = run_on({LIST_PATH: LIST}, "--check")
        self.assertEqual(status, 1)
        self.assertIn("docs/settings.md: differs", out)

    def test_each_name_written_as_a_literal_in_runtime_code_is_named_with_its_line(self):
        _, _, doc = run_on({LIST_PATH: LIST})
        status, out, _ = run_on({
            LIST_PATH: LIST, "docs/settings.md": doc,
            "win8/sound/s.cpp": 'int a = read("SoundVolDefault");\n\nint b = read("MemSize3", "x");\n',
            "core/device/m.cpp": ('const char *k = "DisableSocket";\nconst char *p = "MemSize%d";\n'
                                  '#define ROW(name) "Disable" #name\n'),
            "frontend/f.cpp": "int n = 10'000;\nconst char *s = \"GL\";\nconst char *t = \"DXFeatureLevel\";\n",
        }, "--check")
        self.assertEqual(status, 1)
        lines = sorted(l for l in out.splitlines() if ": the setting name" in l)
        self.assertEqual([l.split(" is written")[0] for l in lines], [
            'core/device/m.cpp:1: the setting name "DisableSocket"',
            'core/device/m.cpp:2: the setting name "MemSize%d"',
            'core/device/m.cpp:3: the setting name "Disable"',
            'frontend/f.cpp:3: the setting name "DXFeatureLevel"',
            'win8/sound/s.cpp:1: the setting name "SoundVolDefault"',
            'win8/sound/s.cpp:3: the setting name "MemSize3"',
        ])
        self.assertIn("use qor::setting::MemSizeN", out)

    def test_comments_sentences_tests_and_other_words_are_left_alone(self):
        _, _, doc = run_on({LIST_PATH: LIST})
        status, out, _ = run_on({
            LIST_PATH: LIST, "docs/settings.md": doc,
            "win8/sound/s.cpp": ('// reads "SoundVolDefault"\n/* "SoundStereo"\n "MemSize0" */\n'
                                 'report("Increase [qor] SoundVolDefault");\nconst char *d = "Disabled";\n'
                                 "char q = '\"'; const char *e = \"MemSizeX\";\n"),
            "tests/sound/s_test.cpp": 'set("QOR", "SoundVolDefault", "3");\n',
            "samples/hello/main.c": 'get("SoundStereo");\n',
        }, "--check")
        self.assertEqual(status, 0, out)

    def test_a_row_the_script_cannot_read_is_refused_with_its_place(self):
        cases = [
            ('QOR_SETTING(QOR, A, Float, 1, "x")\n', "type \"Float\" is none of"),
            ('QOR_SETTING(QOR, A, Int, ten, "x")\n', "the default \"ten\" of an Int is not a number"),
            ('QOR_SETTING(QOR, A, Bool, 1, "x")\n', "the default \"1\" of a Bool is not true or false"),
            ('QOR_SETTING(QOR, A, String, Free, "x")\n', "the default of a String is not a string literal"),
            ('QOR_SETTING(QOR, A, Int, 1)\n', "4 arguments, expected 5"),
            ('QOR_SETTING_SERIES(QOR, A, Int, 1, "A%d%d", "x")\n', "exactly one %d or %s"),
            ('QOR_SETTING(QOR, A, Int, 1, "x")\nQOR_SETTING(qor, a, Int, 2, "y")\n', "a repeats A"),
            ('QOR_SETTING(QOR, A, Int, 1, "")\n', "what the setting does is missing"),
        ]
        for row, message in cases:
            with self.subTest(row=row):
                status, out, doc = run_on({LIST_PATH: "// ---- g\n" + row})
                self.assertEqual(status, 1, out)
                self.assertIn(message, out)
                self.assertIn(LIST_PATH, out)
                self.assertIsNone(doc)


if __name__ == "__main__":
    unittest.main()
