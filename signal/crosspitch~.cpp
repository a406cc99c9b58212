// crosspitch~: estimates the frequency of a signal from the distance between
// its rising zero crossings; the estimate is a signal, updated at each one.
// Each channel of its input is measured on its own.
#include "vesk.h"

static t_class *crosspitch_class;

// One channel's measurement: all 0 at creation and in a channel added at a
// DSP build.
struct t_crosspitch_chan {
    t_sample c_freq;       // the current estimate in Hz
    t_sample c_alt;        // the last input sample that was not 0 (0 before the first)
    t_sample c_sampcount;  // samples since the last rising crossing, with its fraction
    t_sample c_sr;         // the rate of the signal analysed, every channel's, read at every DSP build
    t_sample c_gap;        // samples from c_alt to the next input sample; read only once c_alt is not 0
};

struct t_crosspitch {
    t_object x_obj;
    t_crosspitch_chan *x_chan;  // one per input channel, made in "dsp"
    int x_chans;                // channels in x_chan (0: none yet)
    vesk::silence x_zeros;      // read for a zero-channel input
};

static void *crosspitch_new() {
    t_crosspitch *x = (t_crosspitch *)pd_new(crosspitch_class);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void crosspitch_free(t_crosspitch *x) {
    if (x->x_chan)
        freebytes(x->x_chan, static_cast<std::size_t>(x->x_chans) * sizeof(t_crosspitch_chan));
    x->x_zeros.release();
}

// A rising crossing lies between a negative sample prev and a positive x,
// with only samples of exactly 0 between them (gap samples apart: 1 for
// neighbours), at the fraction x * g * gap of a sample before x
// (g = 1 / (x - prev)), where the straight line between them meets zero. A
// run of zeros is the line's own crossing, not a crossing of their own, as in
// quiet 16-bit audio and in sines that meet 0 on a sample. count holds the
// distance from the previous crossing to x, so the distance between the two
// crossings, the period, is count - x * g * gap. A NaN is not 0: it becomes
// prev, and no crossing starts from it.
//
// Crossings are rare (one a period), and between them the estimate is a
// constant: a block is read in chunks, and each chunk in groups of 16
// samples, each first asked side by side whether it holds a sample where a
// crossing can be (a positive sample after one that is not positive); only
// a group that does is looked at sample by sample, and only those samples
// are worked one by one; the rest of the output is the estimate. Every
// sample a chunk needs is read before the output in its place is written,
// since the host may hand the output the input's own buffer.
static constexpr t_int crosspitch_chunk = 256;
static constexpr t_int crosspitch_group = 16;

// The count c + 1 + 1 + ... (d ones), each sum rounded to double as the
// running count of one sample after another is, worked a few instructions a
// binade: from 1 on, c is its integer part ip and a fraction f in units of
// 2^-52, exact while c < 2^52. Counting up to the next power of two 2^e is
// exact; reaching it doubles the step from 2^(e-1) units, of which f is a
// multiple, to 2^e: f is then exact or halfway, and a tie goes to the even
// neighbour, as the double sum does. From 2^51 on (samples since the last
// crossing: over 1600 years at 44.1 kHz, 370 years at 192 kHz) the rest is
// added at once, rounded once.
static VESK_KERNEL double crosspitch_count(double c, t_int d) {
    for (; d > 0 && c < 1; d--)
        c += 1;
    if (d <= 0 || !(c < 0x1p51))
        return c + static_cast<double>(d);
    auto ip = static_cast<std::int64_t>(c);
    auto f = static_cast<std::uint64_t>((c - static_cast<double>(ip)) * 0x1p52);
    int e = 64 - __builtin_clzll(static_cast<std::uint64_t>(ip));  // ip in [2^(e-1), 2^e)
    for (; e < 52; e++) {
        std::int64_t steps = (std::int64_t(1) << e) - ip;
        if (steps > d) {  // the rest stays in this binade: exact
            ip += d;
            d = 0;
            break;
        }
        ip += steps;
        d -= static_cast<t_int>(steps);
        std::uint64_t half = std::uint64_t(1) << (e - 1);
        if (f & half)
            f = f & (half << 1) ? f + half : f - half;
    }
    c = static_cast<double>(ip) + static_cast<double>(f) * 0x1p-52;  // exact: the count itself
    return c + static_cast<double>(d);
}

// Whether a crossing can be at v: a positive sample after one that is not
// (after 0, a negative or a NaN).
template <class T>
static VESK_KERNEL int crosspitch_rise(T before, t_sample v) {
    return (v > 0) & !(before > 0);
}

// Whether p[1..n-1] holds such a sample: no branch, so that it is computed
// side by side.
static VESK_KERNEL int crosspitch_any(const t_sample *p, t_int n) {
    int any = 0;
#pragma GCC unroll 1  // kept a loop, so that it is vectorised rather than unrolled
    for (t_int i = 1; i < n; i++)
        any |= crosspitch_rise(p[i - 1], p[i]);
    return any;
}

static VESK_KERNEL void crosspitch_perform(const t_sample *in, t_sample *out, t_int n, t_crosspitch_chan *c) {
    double prev = c->c_alt, estimate = c->c_freq, gap = c->c_gap;
    const double sr = c->c_sr;
    double count0 = c->c_sampcount;  // the count at sample `ref`
    t_int ref = 0;
    for (t_int at = 0; at < n; at += crosspitch_chunk) {
        t_int m = n - at < crosspitch_chunk ? n - at : crosspitch_chunk;
        const t_sample *p = in + at;
        t_sample *o = out + at;
        // the chunk's last sample that is not 0, read before any output:
        // mostly the last one; else looked for side by side (a silent input
        // is read whole)
        t_int last = m - 1;
        if (!(p[last] != 0)) {
            int lastat = -1;
#pragma GCC unroll 1
            for (int i = 0; i < static_cast<int>(m); i++) {
                int k = p[i] != 0 ? i : -1;
                lastat = k > lastat ? k : lastat;
            }
            last = lastat;
        }
        double lastv = last >= 0 ? static_cast<double>(p[last]) : 0;
        double before = prev, beforegap = gap;  // what precedes the chunk
        // outputs are written up to the last candidate, not including it:
        // every sample from there on is still the input where the two share
        // a buffer, and the last candidate, positive, ends the search back
        // from the next one
        t_int from = 0;
        for (t_int g = 0; g < m; g += crosspitch_group) {
            t_int e = m - g < crosspitch_group ? m - g : crosspitch_group;
            const t_sample *q = p + g;
            // a group after the first is asked together with the sample
            // before it, a full one in a loop of fixed length (the fastest
            // to ask, and most groups are full); the first, with the number
            // before the chunk
            bool full = g != 0 && e == crosspitch_group;
            if (full && !crosspitch_any(q - 1, crosspitch_group + 1))
                continue;
            auto word = static_cast<std::uint32_t>(crosspitch_rise(g != 0 ? static_cast<double>(q[-1]) : before, q[0]));
            if (!full && !(word | crosspitch_any(q, e)))
                continue;
            for (t_int i = 1; i < e; i++)
                word |= static_cast<std::uint32_t>(crosspitch_rise(q[i - 1], q[i])) << i;
            while (word) {
                t_int j = g + __builtin_ctz(word);
                word &= word - 1;
                double v = p[j];
                // the number before v that is not 0, and how far back: in
                // this chunk (at the last candidate at the latest), or before
                // it
                t_int k = j - 1;
                while (k >= 0 && !(p[k] != 0))
                    k--;
                double pv = k >= 0 ? static_cast<double>(p[k]) : before;
                for (t_int i = from; i < j; i++)
                    o[i] = static_cast<t_sample>(estimate);
                from = j;
                if (pv < 0) {  // v is positive
                    double gg = k >= 0 ? static_cast<double>(j - k) : beforegap + static_cast<double>(j);
                    double r = 1 / (v - pv);
                    double after = v * r * gg;  // from the crossing to v, within [0, gg]
                    if (after != after)         // v = +inf: the crossing is at pv
                        after = pv == -__builtin_inf() ? 0.5 * gg : gg;
                    double count = crosspitch_count(count0, at + j - ref);
                    double period = count - after;  // never above the count, so a count of 0 or less gives sr
                    estimate = period > 0 ? sr / period : sr;
                    count0 = after;
                    ref = at + j;
                }
            }
        }
        for (t_int i = from; i < m; i++)
            o[i] = static_cast<t_sample>(estimate);
        if (last >= 0)
            prev = lastv, gap = static_cast<double>(m - last);
        else
            gap += static_cast<double>(m);
    }
    c->c_alt = static_cast<t_sample>(prev);
    c->c_sampcount = static_cast<t_sample>(crosspitch_count(count0, n - ref));
    c->c_freq = static_cast<t_sample>(estimate);
    c->c_gap = static_cast<t_sample>(gap);
}

// The routine once per channel, with that channel's state. Channels kept at a
// DSP build keep their state; a channel added starts at 0 (getbytes zeroes).
// Without the states the output is silent.
static void crosspitch_dsp(t_crosspitch *x, t_signal **sp) {
    vesk::input in = vesk::signals(sp, 1, x->x_zeros);
    if (!in.vec)
        return;
    t_sample *out = sp[1]->s_vec;
    if (in.chans != x->x_chans) {
        auto size = [](int chans) { return static_cast<std::size_t>(chans) * sizeof(t_crosspitch_chan); };
        auto *c = static_cast<t_crosspitch_chan *>(getbytes(size(in.chans)));
        if (!c)
            return dsp_add_zero(out, in.chans * static_cast<int>(in.n));
        if (x->x_chan) {
            memcpy(c, x->x_chan, size(in.chans < x->x_chans ? in.chans : x->x_chans));
            freebytes(x->x_chan, size(x->x_chans));
        }
        x->x_chan = c;
        x->x_chans = in.chans;
    }
    for (int k = 0; k < in.chans; k++) {
        // the signal's own rate: an oversampled subpatch's, or the host's
        // after an app changed it
        x->x_chan[k].c_sr = sp[0]->s_sr;
        vesk::add<crosspitch_perform>(static_cast<const t_sample *>(in.vec + k * in.n), out + k * in.n, in.n,
                                      x->x_chan + k);
    }
}

static void crosspitch_helper() {
    post("\n%c crosspitch~\t :: pitch-detector that counts zero-crossings", 64);  // 64: "@" (vesk.h)
    post("\noutputs a frequency estimate as a stream~ that will be updated every zero-X");
    post("\ncreation::\t'crosspitch~': that's all");
}

TESSEL_SETUP crosspitch_tilde_setup() {
    crosspitch_class = class_new(gensym("crosspitch~"), (t_newmethod)crosspitch_new, (t_method)crosspitch_free,
                                 sizeof(t_crosspitch), vesk::signal_class_flags(), A_NULL);
    vesk::signal_inlet(crosspitch_class);
    vesk::dsp_method(crosspitch_class, crosspitch_dsp);
    vesk::help_method(crosspitch_class, crosspitch_helper);
    vesk_register("crosspitch~");
}
