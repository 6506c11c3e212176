#!/usr/bin/env python3
"""The property-name writer on small lists of its own: the names and comments the rows give, the check of a header
that is up to date or stale, and rows it refuses, which stop it with the row's line and leave the header alone."""
import unittest

from script_test_support import run_writer, script

SCRIPT = script("gen-property-names.py")

GOOD = """\
#define QOR_WIDGET_INT(id, Name, source)
// clang-format off

// How wide it is.
QOR_WIDGET_INT(0, WIDTH, a.width)
QOR_WIDGET_INT_UNNAMED(1, 0)
QOR_WIDGET_INT(3, DEPTH, call(1, 2)) // in metres
QOR_WIDGET_STRING(2, LABEL, "a, (b)")

// clang-format on
"""


def run(list_text, header_text=None, check=False):
    return run_writer(SCRIPT, "widget_property_list.h", "widget.h", list_text, header_text, check)


def rows(text):
    return "// clang-format off\n" + text + "// clang-format on\n"


class GenPropertyNames(unittest.TestCase):
    def test_named_rows_give_their_names_and_comments(self):
        status, err, header = run(GOOD)
        self.assertEqual(status, 0, err)
        for text in ("    /* How wide it is. */\n    QOR_WIDGET_INT_WIDTH = 0,\n",
                     "    /* in metres */\n    QOR_WIDGET_INT_DEPTH = 3\n",
                     "QOR_WIDGET_STRING_LABEL = 2", "#ifndef QOR_WIDGET_H\n"):
            self.assertIn(text, header)
        self.assertNotIn("= 1", header, "an unnamed row gives no name")
        self.assertNotIn("//", header, "the header is C")

    def test_check_passes_an_up_to_date_header_and_fails_a_stale_one(self):
        _, _, header = run(GOOD)
        status, err, written = run(GOOD, header, check=True)
        self.assertEqual((status, err, written), (0, "", header))
        stale = header.replace("DEPTH = 3", "DEPTH = 4")
        status, err, written = run(GOOD, stale, check=True)
        self.assertEqual(status, 1)
        self.assertIn("out of date", err)
        self.assertEqual(written, stale, "--check writes nothing")

    def test_bad_rows_stop_it_with_their_line(self):
        cases = [
            ("QOR_WIDGET_INT(0, WIDTH)\n", "LIST:2: a QOR_WIDGET_INT row takes 3 arguments"),
            ("QOR_WIDGET_INT_UNNAMED(0, WIDTH, 1)\n", "LIST:2: a QOR_WIDGET_INT_UNNAMED row takes 2 arguments"),
            ("QOR_WIDGET_INT(0x1, WIDTH, 1)\n", "LIST:2: the property number must be a plain decimal number"),
            ("QOR_WIDGET_INT(0, Width, 1)\n", "LIST:2: a name is upper case"),
            ("QOR_WIDGET_INT(0, A, 1)\nQOR_WIDGET_INT(0, B, 1)\n", "LIST:3: INT property 0 is already the row at"),
            ("QOR_WIDGET_INT(2, A, 1)\nQOR_WIDGET_INT(1, B, 1)\n", "LIST:3: INT rows stand in the order"),
            ("QOR_WIDGET_INT(0, A, 1)\nQOR_WIDGET_INT(1, A, 1)\n", "LIST:3: the name A is already the row at"),
            ("QOR_WIDGET_INT(0, A, f(1)\n", "LIST:2: the row must end on its line"),
            ("QOR_WIDGET_INT(0, A, 1) x\n", "LIST:2: only a comment may follow a row"),
            ("QOR_WIDGET_INT(0, A, 1)\nQOR_GADGET_INT(1, B, 1)\n", "rows of more than one device"),
            ("widget(0, A, 1)\n", "LIST:2: row not understood"),
            ("", "the list has no rows"),
        ]
        for text, message in cases:
            with self.subTest(rows=text):
                status, err, written = run(rows(text), "old header\n")
                self.assertEqual(status, 2, err)
                self.assertIn(message, err)
                self.assertEqual(written, "old header\n", "a bad list leaves the header as it was")

    def test_a_list_without_its_markers_is_refused(self):
        status, err, _ = run("QOR_WIDGET_INT(0, A, 1)\n")
        self.assertEqual(status, 2)
        self.assertIn("between '// clang-format off' and '// clang-format on'", err)


if __name__ == "__main__":
    unittest.main()
