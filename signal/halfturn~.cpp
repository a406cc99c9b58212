// halfturn~: swaps the two halves of every block (the later half first).
#include "vesk.h"

static t_class *halfturn_class;

struct t_halfturn {
    t_object x_obj;
    vesk::silence x_zeros;  // read for a zero-channel input
    std::int32_t x_doit;  // 1: swap the halves; 0: pass through
};

static void *halfturn_new() {
    t_halfturn *x = (t_halfturn *)pd_new(halfturn_class);
    x->x_doit = 1;
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void halfturn_free(t_halfturn *x) {
    x->x_zeros.release();
}

static void halfturn_float(t_halfturn *x, t_floatarg f) {
    x->x_doit = f != 0;  // NaN counts as other than 0
}

// An even block exchanges the samples at i and i + n/2, both read before
// either is written, so the same routine works in place. An odd block of
// 2h + 1 samples (the host makes any block length) is turned left by h in
// place: its later h + 1 samples first.
static VESK_KERNEL void halfturn_perform(t_halfturn *x, const t_sample *in, t_sample *out, t_int n) {
    t_int h = n / 2;
    if (!x->x_doit || (n & 1)) {
        vesk::pass(in, out, n);
        if (x->x_doit && h > 0)
            vesk::rotate(out, n, h);
        return;
    }
    for (t_int i = 0; i < h; i++) {
        t_sample a = in[i], b = in[i + h];
        out[i] = b;
        out[i + h] = a;
    }
}

// Several channels: each channel's block on its own, in one routine (a
// routine per channel costs a tenth more); samples never move between
// channels.
static VESK_KERNEL void halfturn_channels(t_halfturn *x, const t_sample *in, t_sample *out, t_int n, t_int chans) {
    for (t_int k = 0; k < chans; k++)
        halfturn_perform(x, in + k * n, out + k * n, n);
}

static void halfturn_dsp(t_halfturn *x, t_signal **sp) {
    vesk::input in = vesk::signals(sp, 1, x->x_zeros);
    if (in.vec && in.chans == 1)
        vesk::add<halfturn_perform>(x, in.vec, sp[1]->s_vec, in.n);
    else if (in.vec)
        vesk::add<halfturn_channels>(x, in.vec, sp[1]->s_vec, in.n, static_cast<t_int>(in.chans));
}

static void halfturn_helper() {
    post("\n%c halfturn~-object for blockwise-swapping of a signal ", 64);  // 64: "@" (vesk.h)
    post("'help' : view this\nsignal~");
    post("outlet : signal~");
}

TESSEL_SETUP halfturn_tilde_setup() {
    halfturn_class = class_new(gensym("halfturn~"), (t_newmethod)halfturn_new, (t_method)halfturn_free, sizeof(t_halfturn),
                               vesk::signal_class_flags(), A_NULL);
    vesk::signal_inlet(halfturn_class);
    class_addfloat(halfturn_class, halfturn_float);
    vesk::dsp_method(halfturn_class, halfturn_dsp);
    vesk::help_method(halfturn_class, halfturn_helper);
    vesk_register("halfturn~");
}
