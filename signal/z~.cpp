// z~: delays a signal by a whole number of samples.
//
// The line holds x_bufsize samples and delays by x_bufsize - 1. Setting a new
// delay replaces the line by a fresh all-zero one; the same delay keeps the
// line and its history.
#include "vesk.h"

static t_class *z_class;

// The longest delay: 2^24 samples (64 MB of line, about six minutes at
// 44.1 kHz). Anything longer, and anything the host cannot allocate, is
// refused and the old line kept.
static constexpr std::int32_t z_max = 1 << 24;

struct t_z {
    t_object x_obj;
    t_sample *x_buf;
    std::int32_t x_bufsize;  // at least 1; the delay is x_bufsize - 1
    std::int32_t x_phase;    // write position, used while x_bufsize is 3 or more
};

// Makes a new all-zero line of m samples; keeps the old one if that fails.
static bool z_resize(t_z *x, std::int32_t m) {
    t_sample *b = static_cast<t_sample *>(getbytes(static_cast<std::size_t>(m) * sizeof(t_sample)));
    if (!b)
        return false;
    if (x->x_buf)
        freebytes(x->x_buf, static_cast<std::size_t>(x->x_bufsize) * sizeof(t_sample));
    x->x_buf = b;
    x->x_bufsize = m;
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
        z_resize(x, m);
}

static void *z_new(t_floatarg a) {
    t_z *x = (t_z *)pd_new(z_class);
    // Below 1 (also NaN) and beyond the longest delay: a delay of 1.
    std::int32_t k = tessel::trunc_sat<std::int32_t>(a, 0);
    if (k < 1 || k > z_max)
        k = 1;
    if (!z_resize(x, k + 1) && !z_resize(x, 2)) {
        pd_free(&x->x_obj.ob_pd);
        return nullptr;
    }
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_float, gensym("ft1"));
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void z_free(t_z *x) {
    if (x->x_buf)
        freebytes(x->x_buf, static_cast<std::size_t>(x->x_bufsize) * sizeof(t_sample));
}

// The line holds the last x_bufsize - 1 input samples, the oldest at
// x_phase + 1 (taken round the end) and the newest at x_phase - 1;
// x_buf[x_phase] is the slot the next sample goes to. Every routine below
// leaves the line in that form, and reads each input sample before it writes
// the output at its index, so the host may hand the same buffer as input and
// output. Each routine pays in the cases z_perform gives it, against the
// plain ring (z_ring) and against the others (bench/RESULTS.md); z_ring,
// z_move and z_runs are kept out of line, so that the others pay for none of
// the registers and stack they need.

// Delays shorter than z_short (and than the block) move the block as a
// whole; see z_perform for z_long.
static constexpr std::int32_t z_short = 64;
static constexpr t_int z_long = 16;

// One sample by one, the wrap round the end of the line checked per sample.
static __attribute__((noinline)) void z_ring(const t_sample *in, t_sample *out, t_z *x, t_int n) {
    std::int32_t size = x->x_bufsize, phase = x->x_phase;
    t_sample *buf = x->x_buf;
    for (t_int i = 0; i < n; i++) {
        buf[phase] = in[i];
        if (++phase == size)
            phase = 0;
        out[i] = buf[phase];
    }
    x->x_phase = phase;
}

// A delay of one sample (x_bufsize 2, the held sample in x_buf[0]).
static inline void z_hold(const t_sample *in, t_sample *out, t_z *x, t_int n) {
    t_sample held = x->x_buf[0];
    for (t_int i = 0; i < n; i++) {
        t_sample v = in[i];
        out[i] = held;
        held = v;
    }
    x->x_buf[0] = held;
}

// The same in a longer block: in moved on by one sample, led by the held one.
static inline void z_shift(const t_sample *in, t_sample *out, t_z *x, t_int n) {
    t_sample last = in[n - 1];
    t_sample held = x->x_buf[0];
    __builtin_memmove(out + 1, in, static_cast<std::size_t>(n - 1) * sizeof(t_sample));
    out[0] = held;
    x->x_buf[0] = last;
}

// A delay d shorter than the block and at most z_short: out is the line's d
// samples followed by in moved on by d; the last d input samples become the
// line, from x_buf[0] on.
static __attribute__((noinline)) void z_move(const t_sample *in, t_sample *out, t_z *x, t_int n) {
    std::int32_t size = x->x_bufsize, phase = x->x_phase;
    t_sample *buf = x->x_buf;
    t_int d = size - 1;
    t_sample tail[z_short];
    for (t_int j = 0; j < d; j++)
        tail[j] = in[n - d + j];
    __builtin_memmove(out + d, in, static_cast<std::size_t>(n - d) * sizeof(t_sample));
    t_int first = size - 1 - phase;  // line samples before the end of the line
    for (t_int j = 0; j < first; j++)
        out[j] = buf[phase + 1 + j];
    for (t_int j = first; j < d; j++)
        out[j] = buf[j - first];
    for (t_int j = 0; j < d; j++)
        buf[j] = tail[j];
    x->x_phase = static_cast<std::int32_t>(d);
}

// A long line: write at phase, read at phase + 1. In runs where phase + 1
// does not reach the end of the line the reads lead the writes by one slot;
// each wrap round the end is one step of its own.
static __attribute__((noinline)) void z_runs(const t_sample *in, t_sample *out, t_z *x, t_int n) {
    std::int32_t size = x->x_bufsize, phase = x->x_phase;
    t_sample *buf = x->x_buf;
    t_int i = 0;
    while (i < n) {
        t_int len = n - i < size - 1 - phase ? n - i : size - 1 - phase;
        const t_sample *src = in + i;
        t_sample *dst = out + i;
        t_sample *line = buf + phase;
        for (t_int j = 0; j < len; j++) {
            t_sample v = src[j];
            dst[j] = line[j + 1];
            line[j] = v;
        }
        i += len;
        phase += static_cast<std::int32_t>(len);
        if (i < n) {  // phase is size - 1
            t_sample v = in[i];
            buf[phase] = v;
            out[i] = buf[0];
            phase = 0;
            i++;
        }
    }
    x->x_phase = phase;
}

// Blocks of fewer than z_long samples, and lines of at most z_long, go
// sample by sample: the call that moves a run costs more than it saves there.
static VESK_KERNEL void z_perform(const t_sample *in, t_sample *out, t_z *x, t_int n) {
    std::int32_t size = x->x_bufsize;
    if (size == 1)
        vesk::pass(in, out, n);
    else if (size == 2 && n < z_long)
        z_hold(in, out, x, n);
    else if (size == 2)
        z_shift(in, out, x, n);
    else if (size - 1 < n && size - 1 <= z_short && n >= z_long)
        z_move(in, out, x, n);
    else if (size <= z_long)
        z_ring(in, out, x, n);
    else
        z_runs(in, out, x, n);
}

// One routine for every processor: the one compiled for AVX2 gains nothing
// here (bench/RESULTS.md).
static void z_dsp(t_z *x, t_signal **sp) {
    vesk::add_portable<z_perform>(sp[0]->s_vec, sp[1]->s_vec, x, static_cast<t_int>(sp[0]->s_n));
}

static void z_helper() {
    post("\n%c z~\t:: samplewise delay", 64);  // 64: "@" (vesk.h)
    post("creation :: 'z~ [<n>]' : creates a <n>-sample delay; default is 1");
}

TESSEL_SETUP z_tilde_setup() {
    z_class = class_new(gensym("z~"), (t_newmethod)z_new, (t_method)z_free, sizeof(t_z), 0, A_DEFFLOAT, A_NULL);
    vesk::signal_inlet(z_class);
    class_addfloat(z_class, z_float);
    class_addmethod(z_class, (t_method)z_float, gensym("ft1"), A_FLOAT, A_NULL);
    vesk::dsp_method(z_class, z_dsp);
    vesk::help_method(z_class, z_helper);
    vesk_register("z~");
}
