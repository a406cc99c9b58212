// z~: delays a signal by a whole number of samples.
//
// The line holds x_bufsize samples and delays by x_bufsize - 1. Setting a new
// delay replaces the line by a fresh all-zero one; the same delay keeps the
// line and its history. A signal of several channels has a line per channel,
// all of the one delay.
#include "vesk.h"

static t_class *z_class;

// The longest delay: 2^24 samples (64 MB a line, about six minutes at
// 44.1 kHz). Anything longer, and anything the host cannot allocate, is
// refused and the old lines kept.
static constexpr std::int32_t z_max = 1 << 24;

// The lines of all channels lie one after another in x_buf, x_bufsize
// samples each; every channel moves by the same number of samples a block,
// so they share the write position.
struct t_z {
    t_object x_obj;
    t_sample *x_buf;
    std::int32_t x_bufsize;  // at least 1; the delay is x_bufsize - 1
    std::int32_t x_phase;    // write position, used while x_bufsize is 3 or more
    int x_chans;             // lines in x_buf, at least 1
    vesk::silence x_zeros;   // read for a zero-channel input
};

static std::size_t z_bytes(const t_z *x) {
    return static_cast<std::size_t>(x->x_bufsize) * static_cast<std::size_t>(x->x_chans) * sizeof(t_sample);
}

static void z_release(t_z *x) {
    if (x->x_buf)
        freebytes(x->x_buf, z_bytes(x));
}

// Makes chans new all-zero lines of m samples; keeps the old ones if that
// fails (also where they would not fit in the address space: 32 bits).
static bool z_resize(t_z *x, std::int32_t m, int chans) {
    std::size_t count = static_cast<std::size_t>(m) * static_cast<std::size_t>(chans);
    bool fits = static_cast<std::size_t>(chans) <= SIZE_MAX / sizeof(t_sample) / static_cast<std::size_t>(m);
    t_sample *b = fits ? static_cast<t_sample *>(getbytes(count * sizeof(t_sample))) : nullptr;
    if (!b)
        return false;
    z_release(x);
    x->x_buf = b;
    x->x_bufsize = m;
    x->x_chans = chans;
    x->x_phase = 0;
    return true;
}

static void z_float(t_z *x, t_floatarg f) {
    // f + 1 in double, so that the sum is not rounded before the truncation;
    // NaN and everything below 1 give a line of 1 sample (no delay).
    double sum = static_cast<double>(f) + 1.0;
    if (sum != sum || sum < 1.0)
        sum = 1.0;
    if (sum >= static_cast<double>(z_max) + 2.0)
        return;  // longer than the longest delay (this covers +inf)
    std::int32_t m = tessel::trunc_sat<std::int32_t>(sum, 1);
    if (m != x->x_bufsize)
        z_resize(x, m, x->x_chans);
}

static void *z_new(t_floatarg a) {
    t_z *x = (t_z *)pd_new(z_class);
    // Below 1 (also NaN) and beyond the longest delay: a delay of 1.
    std::int32_t k = tessel::trunc_sat<std::int32_t>(a, 0);
    if (k < 1 || k > z_max)
        k = 1;
    if (!z_resize(x, k + 1, 1) && !z_resize(x, 2, 1)) {
        pd_free(&x->x_obj.ob_pd);
        return nullptr;
    }
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_float, gensym("ft1"));
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void z_free(t_z *x) {
    z_release(x);
    x->x_zeros.release();
}

// A line holds the last x_bufsize - 1 input samples of its channel, the
// oldest at phase + 1 (taken round the end) and the newest at phase - 1;
// line[phase] is the slot the next sample goes to. Every routine below is
// given one channel's block and line and the phase at *at, leaves the line in
// that form with its new phase at *at (the same for every channel), and reads
// each input sample before it writes the output at its index, so the host may
// hand the same buffer as input and output. Each routine pays in the cases
// z_block gives it, against the plain ring (z_ring) and against the others
// (bench/RESULTS.md); z_ring, z_move and z_runs are kept out of line, so that
// the others pay for none of the registers and stack they need.

// Delays shorter than z_short (and than the block) move the block as a
// whole; see z_block for z_long.
static constexpr std::int32_t z_short = 64;
static constexpr t_int z_long = 16;

// One sample by one, the wrap round the end of the line checked per sample.
static __attribute__((noinline)) void z_ring(const t_sample *in, t_sample *out, t_sample *line, std::int32_t size,
                                             std::int32_t *at, t_int n) {
    std::int32_t phase = *at;
    for (t_int i = 0; i < n; i++) {
        line[phase] = in[i];
        if (++phase == size)
            phase = 0;
        out[i] = line[phase];
    }
    *at = phase;
}

// A delay of one sample (a line of 2, the held sample in line[0]).
static inline void z_hold(const t_sample *in, t_sample *out, t_sample *line, t_int n) {
    t_sample held = line[0];
    for (t_int i = 0; i < n; i++) {
        t_sample v = in[i];
        out[i] = held;
        held = v;
    }
    line[0] = held;
}

// The same in a longer block: in moved on by one sample, led by the held one.
static inline void z_shift(const t_sample *in, t_sample *out, t_sample *line, t_int n) {
    t_sample last = in[n - 1];
    t_sample held = line[0];
    __builtin_memmove(out + 1, in, static_cast<std::size_t>(n - 1) * sizeof(t_sample));
    out[0] = held;
    line[0] = last;
}

// A delay d shorter than the block and at most z_short: out is the line's d
// samples followed by in moved on by d; the last d input samples become the
// line, from line[0] on.
static __attribute__((noinline)) void z_move(const t_sample *in, t_sample *out, t_sample *line, std::int32_t size,
                                             std::int32_t *at, t_int n) {
    std::int32_t phase = *at;
    t_int d = size - 1;
    t_sample tail[z_short];
    for (t_int j = 0; j < d; j++)
        tail[j] = in[n - d + j];
    __builtin_memmove(out + d, in, static_cast<std::size_t>(n - d) * sizeof(t_sample));
    t_int first = size - 1 - phase;  // line samples before the end of the line
    for (t_int j = 0; j < first; j++)
        out[j] = line[phase + 1 + j];
    for (t_int j = first; j < d; j++)
        out[j] = line[j - first];
    for (t_int j = 0; j < d; j++)
        line[j] = tail[j];
    *at = static_cast<std::int32_t>(d);
}

// A long line: write at phase, read at phase + 1. In runs where phase + 1
// does not reach the end of the line the reads lead the writes by one slot;
// each wrap round the end is one step of its own.
static __attribute__((noinline)) void z_runs(const t_sample *in, t_sample *out, t_sample *line, std::int32_t size,
                                             std::int32_t *at, t_int n) {
    std::int32_t phase = *at;
    t_int i = 0;
    while (i < n) {
        t_int len = n - i < size - 1 - phase ? n - i : size - 1 - phase;
        const t_sample *src = in + i;
        t_sample *dst = out + i;
        t_sample *run = line + phase;
        for (t_int j = 0; j < len; j++) {
            t_sample v = src[j];
            dst[j] = run[j + 1];
            run[j] = v;
        }
        i += len;
        phase += static_cast<std::int32_t>(len);
        if (i < n) {  // phase is size - 1
            t_sample v = in[i];
            line[phase] = v;
            out[i] = line[0];
            phase = 0;
            i++;
        }
    }
    *at = phase;
}

// One channel's block through its line. Blocks of fewer than z_long
// samples, and lines of at most z_long, go sample by sample: the call that
// moves a run costs more than it saves there.
static VESK_KERNEL void z_block(const t_sample *in, t_sample *out, t_sample *line, std::int32_t size,
                                std::int32_t *at, t_int n) {
    if (size == 1)
        vesk::pass(in, out, n);
    else if (size == 2 && n < z_long)
        z_hold(in, out, line, n);
    else if (size == 2)
        z_shift(in, out, line, n);
    else if (size - 1 < n && size - 1 <= z_short && n >= z_long)
        z_move(in, out, line, size, at, n);
    else if (size <= z_long)
        z_ring(in, out, line, size, at, n);
    else
        z_runs(in, out, line, size, at, n);
}

// Several channels: each block through its line in turn, all from the same
// phase. Kept out of line, so that one channel pays for none of the loop.
static __attribute__((noinline)) void z_channels(const t_sample *in, t_sample *out, t_z *x, t_int n) {
    std::int32_t size = x->x_bufsize, phase = x->x_phase, next = phase;
    t_sample *line = x->x_buf;
    if (size == 2 && n >= z_long) {  // one sample: no choice to make per channel
        for (int c = 0; c < x->x_chans; c++, in += n, out += n, line += size)
            z_shift(in, out, line, n);
        return;
    }
    for (int c = 0; c < x->x_chans; c++, in += n, out += n, line += size) {
        next = phase;
        z_block(in, out, line, size, &next, n);
    }
    x->x_phase = next;
}

// x_chans blocks of n samples in and out, one after another, one per line.
static VESK_KERNEL void z_perform(const t_sample *in, t_sample *out, t_z *x, t_int n) {
    if (x->x_chans > 1)
        return z_channels(in, out, x, n);
    z_block(in, out, x->x_buf, x->x_bufsize, &x->x_phase, n);
}

// One routine for every processor: the one compiled for AVX2 gains nothing
// here (bench/RESULTS.md). A change in the channel count makes new all-zero
// lines, one per channel; where they cannot be had the outlet gives as many
// silent channels, and the old lines are cleared (a later build with their
// count starts from silence as well).
static void z_dsp(t_z *x, t_signal **sp) {
    vesk::input in = vesk::inlet(sp[0], x->x_zeros);
    t_sample *out = vesk::outlet(sp + 1, in.chans);
    if (in.chans != x->x_chans && !z_resize(x, x->x_bufsize, in.chans))
        memset(x->x_buf, 0, z_bytes(x));
    if (!in.vec || in.chans != x->x_chans)
        return dsp_add_zero(out, static_cast<int>(in.chans * in.n));
    vesk::add_portable<z_perform>(in.vec, out, x, in.n);
}

static void z_helper() {
    post("\n%c z~\t:: samplewise delay", 64);  // 64: "@" (vesk.h)
    post("creation :: 'z~ [<n>]' : creates a <n>-sample delay; default is 1");
}

TESSEL_SETUP z_tilde_setup() {
    z_class = class_new(gensym("z~"), (t_newmethod)z_new, (t_method)z_free, sizeof(t_z),
                        vesk::signal_class_flags(), A_DEFFLOAT, A_NULL);
    vesk::signal_inlet(z_class);
    class_addfloat(z_class, z_float);
    class_addmethod(z_class, (t_method)z_float, gensym("ft1"), A_FLOAT, A_NULL);
    vesk::dsp_method(z_class, z_dsp);
    vesk::help_method(z_class, z_helper);
    vesk_register("z~");
}
