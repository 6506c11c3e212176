#!/usr/bin/env python3
"""The layer check on small trees of its own: an include that runs down passes, one that runs up, a file in no
room, an include of a higher room through the include roots and of another room's internal header fail with their
place; tests are exempt."""
import unittest

from script_test_support import git_tree, run_script, script

SCRIPT = script("check-layers.py")


def run_on(files):
    with git_tree(files) as root:
        r = run_script(SCRIPT, root)
        return r.returncode, r.stdout


class CheckLayers(unittest.TestCase):
    def test_includes_that_run_down_pass(self):
        status, out = run_on({
            "core/api/api_a.h": "#pragma once\n",
            "core/text/str_b.cpp": '#include "core/api/api_a.h"\n#include "platform/p.h"\n',
            "platform/p.h": "#pragma once\n",
            "fs/f.cpp": '#include "core/api/api_a.h"\n#include "qor/entries.h"\n',
            "include/qor/entries.h": "#pragma once\n",
            "tests/fs/f_test.cpp": '#include "bridge/b.h"\n',
            "bridge/b.h": '#include "fs/f.cpp"\n',
        })
        self.assertEqual(status, 0, out)
        self.assertEqual(out, "")

    def test_each_include_that_runs_up_is_named_with_its_line(self):
        status, out = run_on({
            "core/text/str_b.cpp": '// first\n#include "fs/f.h"\n',
            "fs/f.h": "#pragma once\n",
            "core/device/device_x.cpp": '#include "win8/surface/s.h"\n',
            "win8/surface/s.h": '#include "qor/entries.h"\n',
            "include/qor/entries.h": '#include "core/api/api_a.h"\n',
            "core/api/api_a.h": "#pragma once\n",
        })
        self.assertEqual(status, 1)
        lines = sorted(out.splitlines())
        self.assertEqual(lines, [
            "core/device/device_x.cpp:1: core/device -> win8 (win8/surface/s.h)",
            "core/text/str_b.cpp:2: core/text -> fs (fs/f.h)",
            "include/qor/entries.h:1: include -> core/api (core/api/api_a.h)",
        ])

    def test_an_include_resolved_through_an_include_root_is_checked(self):
        # "qor_native/x.h" resolves to include/qor_native/x.h, a lower room than frontend: fine; the platform's
        # include of it runs up.
        status, out = run_on({
            "include/qor_native/x.h": "#pragma once\n",
            "frontend/main.cpp": '#include "qor_native/x.h"\n',
            "platform/p.cpp": '#include "qor_native/x.h"\n',
        })
        self.assertEqual(status, 1)
        self.assertEqual(out.strip(), "platform/p.cpp:1: platform -> include (qor_native/x.h)")

    def test_an_internal_header_is_included_only_by_its_own_room(self):
        status, out = run_on({
            "fs/vfs_internal.h": "#pragma once\n",
            "fs/vfs_drives.cpp": '#include "fs/vfs_internal.h"\n',
            "tests/fs/vfs_test.cpp": '#include "fs/vfs_internal.h"\n',
            "win8/media/audio.cpp": '#include "fs/vfs_types.h"\n#include "fs/vfs_internal.h"\n',
            "fs/vfs_types.h": "#pragma once\n",
        })
        self.assertEqual(status, 1)
        self.assertEqual(out.strip(), "win8/media/audio.cpp:2: win8 -> fs (fs/vfs_internal.h is private to its room)")

    def test_a_file_in_no_room_fails(self):
        status, out = run_on({"elsewhere/e.cpp": "int e;\n"})
        self.assertEqual(status, 1)
        self.assertIn("elsewhere/e.cpp:1: no room holds this file", out)


if __name__ == "__main__":
    unittest.main()
