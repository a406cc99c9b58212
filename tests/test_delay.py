"""z~ in the host: delays within and beyond a block, run-time changes, bounds."""
import unittest

from harness import FLOATSIZE, HostCase, allocation_limit, block, host_version, run


def delayed(d, count):
    """The ramp 1, 2, ... delayed by d samples."""
    return [0.0] * min(d, count) + [1.0 + i for i in range(max(0, count - d))]


def flat(r):
    return " ".join(r["out"]).split()


def ramp(start, count):
    return [start + i for i in range(count)]


def need_channels(case):
    if host_version() < (0, 54, 0):
        case.skipTest("the host has no multichannel signals (Pd 0.54 and later have)")


class DelayTest(HostCase):
    def test_delays_across_block_sizes_in_place_and_separate(self):
        # delays 0, 1 and 3 take paths of their own; 100 is longer than most blocks
        for n in (1, 2, 4, 8, 64, 256, 2048):
            blocks = max(2, 2 * n // 64)
            for arg, msg, d in (("", "", 1), ("3", "", 3), ("100", "", 100), ("5", "@0 z float 0", 0)):
                for separate in (False, True):
                    with self.subTest(block=n, delay=d, separate=separate):
                        r = run("f: feed~ ramp 1\nz: z~ %s\n%s\nf -> z ~> out\n%s" % (
                            arg, "f ~> ref" if separate else "", msg), block=n, blocks=blocks)
                        self.assertSame(r.inplace("out"), not separate)
                        self.assertSame(flat(r), block(delayed(d, 64 * blocks)).split())

    def test_creation_arguments(self):
        # below 1 and beyond the longest delay (2^24) give 1; fractions truncate
        for arg, d in (("0", 1), ("-4", 1), ("0.9", 1), ("2.9", 2), ("1e30", 1), ("16777216", 16777216)):
            with self.subTest(arg=arg):
                r = run("f: feed~ ramp 1\nz: z~ %s\nf -> z ~> out" % arg, block=8)
                self.assertSame(r["out"][0], block(delayed(d, 8)))

    def test_run_time_changes_on_either_inlet(self):
        # 4; then 5 on inlet 2 clears the history; 5.7 (the same line) keeps
        # it; NaN means no delay; 2.9 gives 2, from a silent line
        r = run("""
            f: feed~ ramp 1
            z: z~ 4
            f -> z ~> out
            @1 z:1 float 5
            @2 z float 5.7
            @3 z float =nan
            @4 z:1 float 2.9
        """, block=64, blocks=5)
        ramp = [[64 * b + 1 + i for i in range(64)] for b in range(5)]
        self.assertSame(r["out"], [block([0] * 4 + ramp[0][:60]), block([0] * 5 + ramp[1][:59]),
                                    block(ramp[1][59:] + ramp[2][:59]), block(ramp[3]),
                                    block([0, 0] + ramp[4][:62])])

    def test_run_time_delays_below_one_mean_none(self):
        # -0.5 and -3 give a line of one sample, as 0 does
        r = run("""
            f: feed~ ramp 1
            z: z~ 4
            f -> z ~> out
            @1 z float -0.5
            @2 z float 7
            @3 z:1 float -3
        """, block=64, blocks=4)
        ramp = [[64 * b + 1 + i for i in range(64)] for b in range(4)]
        self.assertSame(r["out"], [block([0] * 4 + ramp[0][:60]), block(ramp[1]), block([0] * 7 + ramp[2][:57]),
                                    block(ramp[3])])

    def test_delays_beyond_the_bound_are_refused(self):
        # 2^24 + 2 (the next float above 2^24), 1e30 and +inf: the line and its
        # history stay; 2^24, the longest delay, is taken (a silent line); a
        # host with 64-bit floats also has 2^24 + 1, the first refused
        r = run("""
            f: feed~ ramp 1
            z: z~ 3
            f -> z ~> out
            @1 z float 16777218
            @1 z:1 float 1e30
            @1 z float =inf
            %s
            @2 z float 16777216
        """ % ("@1 z float 16777217" if FLOATSIZE == 64 else ""), block=64, blocks=3)
        self.assertSame(r["out"][1:], [block(range(62, 126)), block([0] * 64)])

    def test_lines_the_host_cannot_allocate(self):
        # with the host refusing blocks above 16 MB: a creation argument whose
        # line (2^24 + 1 samples) cannot be allocated gives the default delay
        # of 1; a float asking for such a line is refused, and the old line
        # keeps delaying by 2, its history too
        env = allocation_limit(16)
        if env is None:
            self.skipTest("only the sanitizer build can make the host's allocator refuse a block")
        r = run("""
            f: feed~ ramp 1
            a: z~ 16777216
            b: z~ 2
            f -> a ~> a
            f -> b ~> b
            @1 b float 16777215
        """, block=64, blocks=2, env=env, allow_errors=True)
        self.assertSame(" ".join(r["a"]).split(), block(delayed(1, 128)).split())
        self.assertSame(" ".join(r["b"]).split(), block(delayed(2, 128)).split())

    def test_line_survives_dsp_restart_and_block_size_change(self):
        r = run("""
            b: block~ 64
            f: feed~ ramp 1
            z: z~ 100
            f -> z ~> out
            @2 pd dsp 0
            @3 b set 16
            @3 pd dsp 1
        """, blocks=5)
        self.assertSame(r.dsp("out"), ["dsp 64 fed", "dsp 16 fed"])
        self.assertSame(flat(r), block(delayed(100, 256)).split())

    def test_channels_each_delayed_as_alone(self):
        # three channels through one z~ against three z~ fed one channel each,
        # the delay changed for all: in blocks of 64 and 8 the delays 5, 1,
        # 100, 0 and 30 take every routine, 100 and 30 across the line's end
        need_channels(self)
        feeds = ("ramp 1", "ramp -1000", "loop 3 =-0 4 =nan 5 9 2")
        for n in (64, 8):
            with self.subTest(block=n):
                script = "m: snake~ in 3\nx: z~ 5\ns: snake~ out 3\nm -> x -> s\n"
                for k, feed in enumerate(feeds):
                    script += "f{0}: feed~ {1}\na{0}: z~ 5\nf{0} -> m:{0}\nf{0} -> a{0} ~> a{0}\n" \
                              "s:{0} ~> x{0}\n".format(k, feed)
                for at, d in ((1, 1), (2, 100), (4, 0), (5, 30)):
                    script += "".join("@%d %s float %d\n" % (at, o, d) for o in ("x", "a0", "a1", "a2"))
                r = run(script, block=n, blocks=7)
                for k in range(3):
                    self.assertEqual(len(r["a%d" % k]), 7 * 64 // n)
                    self.assertSame(r["x%d" % k], r["a%d" % k])

    def test_channel_count_changes_clear_the_lines(self):
        # a rebuild with the same three channels keeps the lines (@2); one that
        # changes the count (@4: through one channel to two, [snake~ in 2]
        # wired in place of [snake~ in 3]) starts from new silent lines. The
        # messages go to the harness's patch (case.pd), objects numbered in
        # the order they are made
        need_channels(self)
        r = run("""
            f0: feed~ ramp 1
            f1: feed~ ramp 1001
            m3: snake~ in 3
            m2: snake~ in 2
            z: z~ 100
            s: snake~ out 3
            f0 -> m3
            f1 -> m3:1
            f0 -> m2
            f1 -> m2:1
            m3 -> z -> s
            s ~> c0
            s:1 ~> c1
            @2 pd dsp 0
            @2 pd dsp 1
            @4 pd-case.pd disconnect 2 0 4 0
            @4 pd-case.pd connect 3 0 4 0
        """, blocks=7)
        for k, base in enumerate((1, 1001)):
            want = [0] * 100 + ramp(base, 156) + [0] * 100 + ramp(base + 256, 92)
            self.assertSame(" ".join(r["c%d" % k]).split(), block(want).split())

    def test_channel_lines_the_host_cannot_allocate(self):
        # blocks above 16 MB refused: lines of 12 MB, one fits, three cannot
        # be had. a: a delay asking for them is refused, its three lines of 3
        # keep delaying by 2; b: the one line it made at creation, three asked
        # for by the DSP build, give three silent channels until a build after
        # a delay of 2 has them (@2). b is wired first: the host gives its
        # outlet the input's buffer
        need_channels(self)
        env = allocation_limit(16)
        if env is None:
            self.skipTest("only the sanitizer build can make the host's allocator refuse a block")
        d = 12000000 // (FLOATSIZE // 8)
        script = "m: snake~ in 3\nb: z~ %d\na: z~ 2\nsb: snake~ out 3\nsa: snake~ out 3\nm -> b -> sb\n" \
                 "m -> a -> sa\n@1 a float %d\n@1 b:1 float 2\n@2 pd dsp 0\n@2 pd dsp 1\n" % (d, d)
        for k in range(3):
            script += "f{0}: feed~ ramp {1}\nf{0} -> m:{0}\nsa:{0} ~> a{0}\nsb:{0} ~> b{0}\n".format(k, 1000 * k + 1)
        r = run(script, blocks=3, env=env, allow_errors=True)
        for k in range(3):
            self.assertSame(" ".join(r["a%d" % k]).split(), block([0, 0] + ramp(1000 * k + 1, 190)).split())
            self.assertSame(" ".join(r["b%d" % k]).split(),
                            block([0] * 130 + ramp(1000 * k + 129, 62)).split())
        # blocks above 1 MB refused: 64 lines of 5001 samples cannot be had
        # (@24: silence), and the old line is cleared, so that the build back
        # at one channel (@25) delays from silence: the 1536 samples the line
        # held before would come out 5000 samples on (from 5064); rewired as
        # in test_channel_count_changes_clear_the_lines
        r = run("""
            f: feed~ ramp 1
            m: snake~ in 64
            z: z~ 5000
            s: snake~ out 64
            f -> z -> s ~> out
            @24 pd-case.pd disconnect 0 0 2 0
            @24 pd-case.pd connect 1 0 2 0
            @25 pd-case.pd disconnect 1 0 2 0
            @25 pd-case.pd connect 0 0 2 0
        """, blocks=105, env=allocation_limit(1), allow_errors=True)
        self.assertSame(flat(r), block([0] * 6600 + ramp(1601, 120)).split())

    def test_help_and_refused_dsp(self):
        r = run("z: z~\n@0 z help\n@0 z dsp", allow_errors=True)
        self.assertIn("\n\n@ z~\t:: samplewise delay\ncreation :: 'z~ [<n>]' : creates a <n>-sample delay; "
                      "default is 1", r.text())
        self.assertIn("error: bad arguments for message 'dsp' to object 'z~'", r.console)


if __name__ == "__main__":
    unittest.main()
