"""No leak and no invalid access in our modules under valgrind, for every
built class (create, DSP, block-size changes, messages, delete, re-create)."""
import os
import shutil
import unittest

import harness
import fuzz
import leaks


@unittest.skipIf(os.environ.get("TESSEL_SANITIZE"), "valgrind does not run beside the sanitizer runtime")
@unittest.skipIf(harness.LAUNCHER, "valgrind cannot follow the host through its launcher (an emulator, "
                 "wine, or another C library's loader, whose stripped ld.so this valgrind refuses); "
                 "the leak check runs on the native hosts")
@unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
class LeakTest(unittest.TestCase):
    def test_every_class(self):
        folder = harness.TESSEL_DIR
        classes = fuzz.classes_in(folder)
        modules = leaks.patterns(folder)
        for cls in classes:
            with self.subTest(cls=cls):
                self.assertEqual(leaks.check(cls, 1, folder, harness.INSTRUMENT_LIB, modules), [])


if __name__ == "__main__":
    unittest.main()
