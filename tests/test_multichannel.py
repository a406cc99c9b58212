"""Every class with a signal inlet and signal outlets, fed a signal of
several channels (hosts from 0.54 on): channel k of each outlet is what the
class gives for channel k alone, block after block; a zero-channel input
reads as one silent channel. The classes whose outlets are messages
(pack~, blockmean~, silence~) are checked in their own files."""
import random
import unittest

from harness import host_version, run

CHANNELS = 3
BLOCKS = 3

# class box, signal outlets
CLASSES = [("sgn~", 1), ("rectify~", 2), ("quantize~ 7", 1), ("swap~", 1), ("route~", 1),
           ("halfturn~", 1), ("retro~", 1), ("z~ 5", 1), ("z~ 100", 1), ("crosspitch~", 1)]


def channel_values(k):
    """A signal that differs on every channel: sines of other periods with
    noise, runs of zeros and a few special values."""
    rng = random.Random(k)
    v = []
    for i in range(64 * BLOCKS):
        x = ((i * (k + 3)) % 17 - 8) / 5 + rng.uniform(-0.3, 0.3)
        v.append("0" if i % 23 < 2 else "%.6g" % x)
    v[7 + k] = "=nan"
    v[90 + k] = "=-0"
    return v


def multichannel_host():
    return host_version() >= (0, 54, 0)


@unittest.skipUnless(multichannel_host(), "the host has no multichannel signals (Pd 0.54 and later have)")
class MultichannelTest(unittest.TestCase):
    def test_each_channel_as_alone(self):
        feeds = "".join("f%d: feed~ %s\n" % (k, " ".join(channel_values(k))) for k in range(CHANNELS))
        for cls, outs in CLASSES:
            with self.subTest(cls=cls):
                lines = [feeds, "m: snake~ in %d\nx: %s\nm -> x\n" % (CHANNELS, cls)]
                for k in range(CHANNELS):
                    lines.append("f%d -> m:%d\na%d: %s\nf%d -> a%d\n" % (k, k, k, cls, k, k))
                for o in range(outs):
                    lines.append("s%d: snake~ out %d\nx:%d -> s%d\n" % (o, CHANNELS, o, o))
                    for k in range(CHANNELS):
                        lines.append("s%d:%d ~> m%d_%d\na%d:%d ~> a%d_%d\n" % (o, k, o, k, k, o, o, k))
                r = run("".join(lines), blocks=BLOCKS)
                for o in range(outs):
                    for k in range(CHANNELS):
                        got, want = r["m%d_%d" % (o, k)], r["a%d_%d" % (o, k)]
                        self.assertEqual(len(want), BLOCKS)
                        self.assertEqual(got, want, "outlet %d, channel %d" % (o, k))

    def test_pack_sends_one_list_channel_by_channel(self):
        r = run("""
            f0: feed~ 1 2 =nan
            f1: feed~ -3 =-0 =tiny
            m: snake~ in 2
            f0 -> m
            f1 -> m:1
            p: pack~
            m -> p
            p => o
            f0 ~> c0
            f1 ~> c1
        """, blocks=2)
        self.assertEqual(len(r["o"]), 2)
        for b in range(2):
            self.assertEqual(r["o"][b], "list %s %s" % (r["c0"][b], r["c1"][b]))

    @unittest.skipIf(host_version() >= (0, 57, 0), "Pd 0.57 and later refuse a signal of no channels")
    def test_no_channels_read_as_one_silent_channel(self):
        for cls, outs in CLASSES:
            with self.subTest(cls=cls):
                lines = ["n: nochan~\nx: %s\nn -> x\nz: sig~ 0\na: %s\nz -> a\n" % (cls, cls)]
                for o in range(outs):
                    lines.append("x:%d ~> m%d\na:%d ~> a%d\n" % (o, o, o, o))
                # then deleted, so that the object frees its block of silence
                r = run("".join(lines) + "@2 pd-main clear\n", blocks=3, block=64)
                for o in range(outs):
                    self.assertEqual(len(r["a%d" % o]), 2)
                    self.assertEqual(r["m%d" % o], r["a%d" % o], "outlet %d" % o)
        r = run("n: nochan~\np: pack~\nn -> p\np => o\n", blocks=1)
        self.assertEqual(r["o"], ["list " + " ".join(["0"] * 64)])


if __name__ == "__main__":
    unittest.main()
