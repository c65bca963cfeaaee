"""The include-direction check (tools/check_include_layers.py): the tree as
it stands passes; a copy with one include planted a floor too high fails
and names the line; includes on one floor and downwards pass; a file in a
folder that is on no floor fails."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
CHECK = os.path.join(ROOT, "tools", "check_include_layers.py")
TREES = ("interface", "avpstore")


def check(src):
    run = subprocess.run([sys.executable, CHECK, "--src", src], capture_output=True, text=True)
    return run.returncode, run.stdout


class IncludeLayers(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.copies = 0

    def copy(self):
        """A fresh copy of the checked trees; answers its src folder."""
        self.copies += 1
        src = os.path.join(self.tmp.name, str(self.copies), "src")
        for tree in TREES:
            shutil.copytree(os.path.join(ROOT, "src", tree), os.path.join(src, tree))
        return src

    @staticmethod
    def plant(src, rel, include):
        path = os.path.join(src, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "a", encoding="utf-8") as f:
            f.write('\n#include "%s"\n' % include)

    def test_the_tree_passes(self):
        code, out = check(os.path.join(ROOT, "src"))
        self.assertEqual(code, 0, out)

    def test_an_include_a_floor_up_fails(self):
        cases = [
            ("interface/controls/text_label.cpp", "interface/windows/main_frame.h", "controls -> windows"),
            ("interface/shell/ui_payload.cpp", "interface/dialogs/model_dialog.h", "shell -> dialogs"),
            ("interface/links/playback_links.cpp", "interface/shell/ui_shell.h", "links -> shell"),
            ("avpstore/io/block_buffer.cpp", "avpstore/engine/avp_store_manager.h", "io -> engine"),
            ("avpstore/base/avp_parameter.cpp", "avpstore/format/section_format.h", "base -> format"),
            ("avpstore/db/record_log_hd.cpp", "avpstore/read/read_task.h", "db -> read"),
            # The tasks know the read/write control only through read/ and
            # record/; the sources sit on the record floor.
            ("avpstore/read/playback_task.cpp", "avpstore/engine/read_write_control.h", "read -> engine"),
            ("avpstore/record/record_state_proc.cpp", "avpstore/engine/read_write_control.h", "record -> engine"),
            ("avpstore/search/search_tasks.cpp", "avpstore/engine/read_write_control.h", "search -> engine"),
            ("avpstore/base/task_base.h", "avpstore/read/task_sources.h", "base -> read"),
            ("avpstore/db/record_log_hd.h", "avpstore/record/backup_path.h", "db -> record"),
        ]
        for rel, include, reason in cases:
            with self.subTest(rel=rel):
                src = self.copy()
                self.plant(src, rel, include)
                code, out = check(src)
                self.assertEqual(code, 1, out)
                self.assertIn("%s:" % rel, out)
                self.assertIn("%s (%s)" % (include, reason), out)
                self.assertIn("1 include(s) climb", out)

    def test_the_main_frame_header_stays_with_the_main_window(self):
        private = "interface/windows/main_frame.h"
        for rel, fails in [("interface/windows/play_window.cpp", True),
                           ("interface/dialogs/model_dialog.cpp", True),
                           ("interface/windows/main_frame_slots.cpp", False),
                           ("interface/shell/win_main.cpp", False)]:
            with self.subTest(rel=rel):
                src = self.copy()
                self.plant(src, rel, private)
                code, out = check(src)
                self.assertEqual(code, 1 if fails else 0, out)
                if fails:
                    self.assertIn("%s:" % rel, out)
                    self.assertIn("%s (private to" % private, out)

    def test_includes_down_and_on_one_floor_pass(self):
        src = self.copy()
        for rel, include in [("interface/dialogs/disk_dialog.cpp", "interface/windows/time_view.h"),
                             ("interface/windows/time_view.cpp", "interface/controls/text_label.h"),
                             ("interface/shell/main.cpp", "interface/dialogs/disk_dialog.h"),
                             ("avpstore/engine/task_manager.cpp", "avpstore/read/read_task.h"),
                             ("avpstore/search/search_tasks.cpp", "avpstore/record/write_task.h"),
                             ("avpstore/read/read_task.cpp", "avpstore/record/write_task.h"),
                             ("avpstore/record/avpstore_record_exports.cpp", "avpstore/picture/picture_store.h")]:
            self.plant(src, rel, include)
        code, out = check(src)
        self.assertEqual(code, 0, out)

    def test_a_folder_on_no_floor_fails(self):
        src = self.copy()
        self.plant(src, "interface/extras/helper.h", "interface/shell/ui_shell.h")
        code, out = check(src)
        self.assertEqual(code, 1, out)
        self.assertIn("interface/extras/helper.h:0:  (in no floor of interface)", out)


if __name__ == "__main__":
    unittest.main()
