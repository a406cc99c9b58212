"""The arm64 slice of every macOS module, run in emulation (emulate.py: the
module's own code on an emulated processor, the host's API answered by a
stand-in), against the Linux modules in the real host: setup entries and
banners, one block of special samples through every signal class, and a few
messages through every control class, compared outlet by outlet."""
import math
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DARWIN_DIR = os.environ.get("TESSEL_DIR", os.path.join(HERE, "..", "..", "build-darwin", "tessel"))
DARWIN_EXT = os.environ.get("TESSEL_EXT", ".d_fat")
# the harness runs the real host with the Linux modules
os.environ["TESSEL_DIR"] = os.environ.get("TESSEL_REFERENCE_DIR", os.path.join(HERE, "..", "..", "build", "tessel"))
os.environ["TESSEL_EXT"] = os.environ.get("TESSEL_EXT_REFERENCE", ".pd_linux")
sys.path[:0] = [HERE, os.path.dirname(HERE)]
import emulate  # noqa: E402
import harness  # noqa: E402

CLASSES = os.environ.get("TESSEL_CLASSES", "").split()
# +0 -0 NaN +-inf, subnormals (+-1e-40, the smallest), ordinary and huge values


def single(b):
    """The single-precision number of bits b, in the instrument's exact form for the host's floats."""
    return harness.xform(struct.unpack("<f", struct.pack("<I", b))[0])


SAMPLES = ["0", "=-0", "=nan", "=inf", "=-inf", single(0x000116c2), single(0x800116c2), "=tiny", "=-tiny", "1", "-1",
           "0.5", "1.5", "-2.5", "1e30", "-1e30", "3e38", single(0x00800000), "0.25", "-0.75", "2", "3", "-7", "100",
           "1e-20", "65536", "0.1", "-0.1", "1e+10", "123.456", single(0x7f7fffff), single(0xff7fffff)]
SAMPLES = (SAMPLES + ["%g" % ((k * 37 % 29 - 14) / 4.0) for k in range(64)])[:64]
CONTROL = ["float 0.5", "float -3", "bang", "list 1 2 3", "float =-0", "float =nan", "float 100", "list 60 100",
           "list 60 0", "float 7", "symbol abc", "foo 1 2"]
BYTES = [0x90, 60, 100, 62, 0xF8, 0, 0xB0, 7, 100, 0xE0, 0, 64, 0xC0, 5, 0xD0, 9, 0xA0, 60, 30, 0x80, 60, 0]
# the classes that read a MIDI byte stream get one (running status, a realtime byte within)
MESSAGES = {c: ["float %d" % b for b in BYTES] for c in ("bytesift", "keyrecv", "wheelrecv", "wheelrecv2")}


def entry(cls):
    return cls.replace("~", "_tilde") + "_setup"


def value(word):
    """A drive/feed~ word as the t_float the host makes of it."""
    if word.startswith("=x:"):
        return harness.from_bits(int(word[3:], 16))
    named = {"=-0": -0.0, "=nan": math.nan, "=inf": math.inf, "=-inf": -math.inf,
             "=tiny": harness.TINY, "=-tiny": -harness.TINY}
    return named[word] if word in named else harness.tf(float(word)) if word[0] in "-0123456789." else word


def show(x):
    """What the instrument prints for an atom (NaN's sign left out)."""
    if isinstance(x, str):
        return x
    return "nan" if math.isnan(x) else harness.fmt(x)


def printed(sel, atoms):
    """A message as [rec] prints it."""
    if sel == "float" and len(atoms) == 1:
        return show(atoms[0])
    return " ".join([sel] + [show(a) for a in atoms])


def nan_blind(lines):
    return [line.replace("-nan", "nan") for line in lines]


class Emulated(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if emulate.uc is None:
            raise unittest.SkipTest("python3-unicorn is not installed (Debian's python3-unicorn)")
        if not CLASSES:
            raise unittest.SkipTest("TESSEL_CLASSES is not set")
        missing = [c for c in CLASSES if not os.path.exists(cls.path(c))]
        if missing:
            raise unittest.SkipTest("no macOS module for " + " ".join(missing))
        cls.kind = {}
        for c in CLASSES:     # a class that faults here is left to test_setup_entries to report
            try:
                m = cls.machine(c)
                cls.kind[c] = "signal" if m.method(m.new(c), "dsp") else "control"
            except Exception as e:       # a fault of the module (or a gap in the stand-in)
                cls.kind[c] = repr(e)
        cls.signals = [c for c in CLASSES if cls.kind[c] == "signal"]
        cls.controls = [c for c in CLASSES if cls.kind[c] == "control"]

    @staticmethod
    def path(c):
        return os.path.join(DARWIN_DIR, c + DARWIN_EXT)

    @classmethod
    def machine(cls, c):
        m = emulate.Machine(cls.path(c))
        m.setup(entry(c))
        return m

    def test_setup_entries(self):
        """Every exported setup entry runs to its end and registers the class
        under its own name, and an object can be made; an alias entry
        registers the same creators."""
        for c in CLASSES:
            with self.subTest(c):
                self.assertIn(self.kind[c], ("signal", "control"))
                m = emulate.Machine(self.path(c))
                entries = sorted(e for e in m.exports if e.endswith("_setup"))
                self.assertIn(entry(c), entries)
                made = {}
                for e in entries:
                    m = emulate.Machine(self.path(c))
                    m.setup(e)
                    self.assertEqual([k["name"] for k in m.classes.values()], [c], e)
                    self.assertIn(c, m.creators, e)
                    self.assertFalse([t for k, t in m.log if k == "error"], e)
                    made[e] = sorted(m.creators)
                self.assertEqual(len({tuple(v) for v in made.values()}), 1, made)
        library = self.path("tessel")
        if os.path.exists(library):       # the whole library in one file registers every class
            m = emulate.Machine(library)
            m.setup("tessel_setup")
            self.assertEqual(sorted(k["name"] for k in m.classes.values()), sorted(CLASSES))

    def reference(self, script, blocks):
        r = harness.run(script, blocks=blocks, allow_errors=True, timeout=60)
        self.assertFalse([l for l in r.console if "couldn't create" in l], r.console)
        return r

    def banners(self, classes):
        out = []
        for c in classes:
            out += [t for k, t in self.machine(c).log if k.startswith("verbose 0")]
        return out

    def test_signal_blocks(self):
        """One block of special samples, then one of zeros, through every
        signal class (with a float and a bang between them, where it takes
        them): each outlet's blocks and messages as the host gives."""
        self.signal_blocks(inplace=False)

    def test_signal_blocks_in_place(self):
        """The same with the output written over the input, where the host
        hands the class its input's buffer."""
        self.signal_blocks(inplace=True)

    def signal_blocks(self, inplace):
        if not self.signals:
            self.skipTest("no signal class among TESSEL_CLASSES")
        feed = "feed~ " + " ".join(SAMPLES)
        # a second reader of the samples keeps every class off their buffer; with a
        # feed~ of its own a class is the only reader, and the host runs it in place
        script, want, first = ([] if inplace else ["f: " + feed, "f ~> input"]), {}, {}
        for i, c in enumerate(self.signals):
            with self.subTest(c):
                m = self.machine(c)
                obj = m.new(c)
                outs = m.objects[obj]["outlets"]
                sig = [j for j, out in enumerate(outs) if out["kind"] == "signal"]
                if inplace and not (m.signal_inlets(obj) and sig):
                    continue
                script.append("z%d: %s" % (i, c))
                if m.signal_inlets(obj):
                    script += ["f%d: %s" % (i, feed), "f%d -> z%d" % (i, i)] if inplace else ["f -> z%d" % i]
                vecs, blocks = m.dsp(obj, 64, [value(w) for w in SAMPLES], inplace), []
                for k in range(2):
                    for sel in ("float", "bang"):     # between the blocks, where the host's come
                        if k and m.method(obj, sel):
                            script.append("@1 z%d %s" % (i, sel + " 3" * (sel == "float")))
                            m.message(obj, sel, [3.0] * (sel == "float"))
                    m.tick()
                    blocks.append([" ".join(show(x) for x in m.floats(v, 64)) for v in vecs])
                    for v in m.inputs:      # the samples are spent: zeros follow, as feed~ plays them
                        m.mu.mem_write(v, bytes(64 * emulate.FB))
                for j, out in enumerate(outs):
                    name = "o%d_%d" % (i, j)
                    script.append("z%d:%d %s %s" % (i, j, "~>" if j in sig else "=>", name))
                    want[c, name] = [b[sig.index(j)] for b in blocks] if j in sig else \
                        [printed(sel, a) for k, sel, a in m.sent if k == j]
                first[c] = "o%d_%d" % (i, sig[0]) if sig else None
        r = self.reference("\n".join(script) + "\n", 2)
        if not inplace:
            self.assertEqual(nan_blind(r["input"][:1]), [" ".join(show(value(w)) for w in SAMPLES)])
            self.assertEqual(self.banners(self.signals), r.banners())
        for (c, name), lines in want.items():
            with self.subTest(c, outlet=name):
                if inplace and not r.inplace(first[c]):
                    self.skipTest("the host ran %s off its input's buffer" % c)
                self.assertEqual(nan_blind(lines), nan_blind(r[name]))

    def test_control_messages(self):
        """A few messages to every control class (and a float to each of
        its other float inlets): every outlet's messages, in order, and what
        it prints, as the host gives."""
        if not self.controls:
            self.skipTest("no control class among TESSEL_CLASSES")
        script, machines, events = [], [], []
        for i, c in enumerate(self.controls):
            m = self.machine(c)
            obj = m.new(c, ["fwd"] if c == "forward" else [])
            if c == "forward":
                m.bind("fwd")          # forward's messages go to a receiver of its own
            machines.append((m, obj))
            script.append("c%d: %s%s" % (i, c, " fwd" if c == "forward" else ""))
            script += ["c%d:%d => m%d_%d" % (i, j, i, j) for j in range(len(m.objects[obj]["outlets"]))]
            ev = [(0, msg) for msg in MESSAGES.get(c, CONTROL)]
            for k, inlet in enumerate(m.objects[obj]["inlets"], 1):
                ev += [(k, "bang" if inlet["kind"] == "bang" else "float 2"), (0, "float 0.5"), (0, "bang")]
            events.append(ev)
        script += ["r_fwd: r fwd", "r_fwd => m%d_r" % self.controls.index("forward")] if "forward" in self.controls \
            else []
        width = max(len(e) for e in events)
        stdout, errors, tick = [], [], 1000.0 * emulate.TICK / emulate.SR
        for t in range(width):
            for i, (m, obj) in enumerate(machines):
                m.advance((t + 0.5 if t else 0) * tick - m.now)
                if t < len(events[i]):
                    inlet, msg = events[i][t]
                    script.append("@%d c%d%s %s" % (t, i, ":%d" % inlet if inlet else "", msg))
                    sel, *atoms = msg.split()
                    with self.subTest(self.controls[i], message=msg):
                        m.send(obj, inlet, sel, [value(a) for a in atoms])
                    stdout += m.stdout
                    errors += [text for kind, text in m.log if kind == "error"]
                    m.stdout[:], m.log[:] = [], []
        r = self.reference("\n".join(script) + "\n", width + 1)
        for i, (c, (m, obj)) in enumerate(zip(self.controls, machines)):
            with self.subTest(c):
                names = ["m%d_%s" % (i, k) for k in range(len(m.objects[obj]["outlets"]))] + ["m%d_r" % i]
                want = ["m%d_%s: %s" % (i, k, printed(s, a)) for k, s, a in m.sent]
                self.assertEqual(nan_blind(want), nan_blind(r.seq(*names)))
        self.assertEqual("".join(stdout), r.stdout)
        self.assertEqual(errors, [l[7:] for l in r.console if l.startswith("error: ")])
        self.assertEqual(self.banners(self.controls), r.banners())
