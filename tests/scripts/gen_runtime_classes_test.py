#!/usr/bin/env python3
"""The runtime classes' header writer on small lists of its own: the interfaces each kind of row gives, the check
of a header that is up to date or stale, and lists with a row out of place, which stop it with the row's line."""
import unittest

from script_test_support import run_writer, script

SCRIPT = script("gen-runtime-classes.py")

GOOD = """\
// clang-format off

QOR_INTERFACE(IMarker, IInspectable, "729F646C-85F3-31B9-B0A9-24B99D098C16")

QOR_SHIM(qorFooShim, IFrontEndFoo, pattern, "03294A45-D1A3-51EB-AA66-C23BA660DBA0")
QOR_STATICS("E9DB4B49-46F8-519F-8572-8B8AAF8981AC")

// Where the front end's foo delivers its results.
QOR_NATIVE(qorFooNative, own, "A75D02FB-3EFC-566C-9994-91AFD193FA05")
    // One result.
    QOR_METHOD(Deliver, (std::int32_t code,
                         HSTRING text))
    QOR_METHOD(Stop, ())

QOR_CLASS(qorBarRunnable, runnable, "67DA876E-7579-56CD-A728-35067051EC95")
QOR_FACTORY("CFF89C69-776F-57AD-9971-E0C16EE96EC4")
    QOR_METHOD(CreateInstance, (std::intptr_t function, __IqorBarRunnablePublicNonVirtuals **result))

// clang-format on
"""


def run(list_text, header_text=None, check=False):
    return run_writer(SCRIPT, "class_list.h", "runtime_classes.h", list_text, header_text, check)


def bad(rows):
    return "// clang-format off\n" + rows + "// clang-format on\n"


class GenRuntimeClasses(unittest.TestCase):
    def test_each_kind_of_row_gives_its_interfaces(self):
        status, err, header = run(GOOD)
        self.assertEqual(status, 0, err)
        self.assertIn("runtime's 3 classes", header)
        expected = [
            "struct IMarker : IInspectable {\n"
            "    static constexpr GUID kIid{0x729F646C, 0x85F3, 0x31B9, {0xB0, 0xA9, 0x24, 0xB9, 0x9D, 0x09, 0x8C, "
            "0x16}};\n\nprotected:\n    ~IMarker() = default;\n};\n",
            "    virtual HRESULT Register(IFrontEndFoo *object, bool *result) = 0;\n",
            "    virtual HRESULT Unregister(bool *result) = 0;\n",
            "struct __IqorFooShimStatics : IInspectable {\n",
            "    virtual HRESULT GetRegistered(IFrontEndFoo **result) = 0;\n",
            "// Where the front end's foo delivers its results.\n"
            "struct __IqorFooNativePublicNonVirtuals : IInspectable {\n",
            "    // One result.\n    virtual HRESULT Deliver(std::int32_t code, HSTRING text) = 0;\n"
            "    virtual HRESULT Stop() = 0;\n",
            "struct __IqorBarRunnableFactory : IInspectable {\n",
            "    virtual HRESULT CreateInstance(std::intptr_t function, "
            "__IqorBarRunnablePublicNonVirtuals **result) = 0;\n",
        ]
        for text in expected:
            self.assertIn(text, header)
        # The interfaces stand in the list's order.
        order = [header.index(f"struct {name} ") for name in ("IMarker", "__IqorFooShimPublicNonVirtuals",
                 "__IqorFooShimStatics", "__IqorFooNativePublicNonVirtuals", "__IqorBarRunnablePublicNonVirtuals",
                 "__IqorBarRunnableFactory")]
        self.assertEqual(order, sorted(order))

    def test_check_passes_an_up_to_date_header_and_fails_a_stale_one(self):
        _, _, header = run(GOOD)
        status, err, written = run(GOOD, header, check=True)
        self.assertEqual((status, err, written), (0, "", header))
        stale = header.replace("Stop()", "Halt()")
        status, err, written = run(GOOD, stale, check=True)
        self.assertEqual(status, 1)
        self.assertIn("out of date", err)
        self.assertEqual(written, stale, "--check writes nothing")
        status, _, written = run(GOOD.replace("QOR_METHOD(Stop, ())\n", ""), header)
        self.assertEqual(status, 0)
        self.assertNotIn("Stop()", written)

    def test_rows_out_of_place_stop_it_with_their_line(self):
        shim = 'QOR_SHIM(qorFooShim, IFrontEndFoo, pattern, "03294A45-D1A3-51EB-AA66-C23BA660DBA0")\n'
        statics = 'QOR_STATICS("E9DB4B49-46F8-519F-8572-8B8AAF8981AC")\n'
        native = 'QOR_NATIVE(qorFooNative, {body}, "A75D02FB-3EFC-566C-9994-91AFD193FA05")\n'
        own, pattern = native.format(body="own"), native.format(body="pattern")
        cases = [
            (shim + "QOR_METHOD(Extra, ())\n", "LIST:3: QOR_METHOD follows no interface that takes methods"),
            (shim + pattern, "LIST:3: class qorFooShim needs its QOR_STATICS row before the next class"),
            (shim, "LIST:2: class qorFooShim needs its QOR_STATICS row before the next class"),
            (pattern + statics, "LIST:3: QOR_STATICS here belongs to no class row that wants one"),
            (pattern + "    QOR_METHOD(Go, ())\n",
             "LIST:2: a native-interface class with methods has a class of its own (body own)"),
            (native.format(body="plain"), "LIST:2: body plain is neither pattern nor own"),
            ('QOR_CLASS(qorBar, widget, "A75D02FB-3EFC-566C-9994-91AFD193FA05")\n', "LIST:2: kind widget is none"),
            (own.replace("FA05", "FA0"), 'LIST:2: identifier "A75D02FB-3EFC-566C-9994-91AFD193FA0" is not of the form'),
            (own + own.replace("Foo", "Bar"),
             "LIST:3: __IqorBarNativePublicNonVirtuals repeats the identifier of __IqorFooNativePublicNonVirtuals"),
            (own + "    QOR_METHOD(Go, ())\n    QOR_METHOD(Go, (std::int32_t x))\n",
             "LIST:4: __IqorFooNativePublicNonVirtuals has a method Go"),
            ("QOR_NATIVE(qorFooNative, own)\n", "LIST:2: QOR_NATIVE takes 3 arguments, not 2"),
            (own.replace(")\n", "\n"), "LIST:2: row not closed"),
            ("QOR_WIDGET(qorFooNative)\n", "LIST:2: not a row: QOR_WIDGET(qorFooNative)"),
            (own + "    QOR_METHOD(Go, std::int32_t x)\n", "LIST:3: the parameters of Go must stand in parentheses"),
        ]
        for rows, message in cases:
            with self.subTest(rows=rows):
                status, err, written = run(bad(rows), "old header\n")
                self.assertEqual(status, 2, err)
                self.assertIn(message, err)
                self.assertEqual(written, "old header\n", "a bad list leaves the header as it was")

    def test_a_list_without_its_markers_is_refused(self):
        status, err, _ = run("QOR_NATIVE(qorFooNative, own, \"A75D02FB-3EFC-566C-9994-91AFD193FA05\")\n")
        self.assertEqual(status, 2)
        self.assertIn("between '// clang-format off' and '// clang-format on'", err)


if __name__ == "__main__":
    unittest.main()
