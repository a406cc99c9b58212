"""The static library in a program that embeds Pd (the libpd configurations):
what it exports, the example of the README, tessel_setup() and the two
[stdout] classes."""
import os
import subprocess
import tempfile
import unittest

import harness
from harness import EMBEDDED, run_patch

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("TESSEL_BUILD_DIR", "")
LIBPD_ARCHIVE = os.environ.get("TESSEL_LIBPD_ARCHIVE", "")
VESK = 16  # classes of the signal library, each with a banner


def defined(archive):
    """The global symbols an archive defines."""
    out = subprocess.run(["nm", "--defined-only", "--extern-only", archive], capture_output=True, text=True,
                         check=True).stdout
    return {line.split()[-1] for line in out.splitlines() if len(line.split()) == 3}


@unittest.skipUnless(EMBEDDED, "the program that embeds Pd is built in the libpd configurations only")
class EmbeddedTest(unittest.TestCase):
    def test_exports_tessel_setup_alone(self):
        # nothing else can meet a symbol of libpd (its own stdout_setup) or
        # of the program, in whichever order the archives are linked
        ours = defined(os.path.join(BUILD, "libtessel.a"))
        self.assertEqual(ours, {"tessel_setup"})
        self.assertNotIn("tessel_setup", defined(LIBPD_ARCHIVE))

    def test_readme_example(self):
        # linked with libpd.a before libtessel.a; [adc~] -> [sgn~] and [tessel/z~ 1]
        out = subprocess.run([os.environ["TESSEL_EXAMPLE"], os.path.join(HERE, "embedded")], capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(out.stdout.splitlines()[-4:], ["-1 0", "1 -1", "1 0.25", "-1 1"])

    def test_setup_once_and_stdout_of_both(self):
        # the program calls tessel_setup() twice: the banners come once; the
        # host's [stdout] (libpd's own) stays, and tessel's is [tessel/stdout]
        # (it takes no flags: -cr is the host's "no semicolon")
        text = ("#N canvas 0 50 400 300 10;\n#X obj 10 10 stdout -cr;\n#X obj 10 40 tessel/stdout -cr;\n"
                "#X obj 10 70 drive @1 a foo 1 @1 b foo 1 @2 pd quit;\n#X obj 10 100 r a;\n#X obj 10 130 r b;\n"
                "#X connect 3 0 0 0;\n#X connect 4 0 1 0;\n")
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "both.pd")
            with open(path, "w") as f:
                f.write(text)
            r = run_patch(path, args=["-setup-console"], patch_text=text)
        self.assertEqual(r.stdout, "foo 1\nfoo 1;\n")
        banners = [l for l in r.console if " part of vesk-" in l]
        self.assertEqual(len(banners), VESK)
        self.assertEqual(len(set(banners)), VESK)


if __name__ == "__main__":
    unittest.main()
