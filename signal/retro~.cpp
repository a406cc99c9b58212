// retro~: reverses every block (the last sample first).
#include "vesk.h"

static t_class *retro_class;

struct t_retro {
    t_object x_obj;
    vesk::silence x_zeros;  // read for a zero-channel input
    std::int32_t x_doit;  // 1: reverse; 0: pass through
};

static void *retro_new() {
    t_retro *x = (t_retro *)pd_new(retro_class);
    x->x_doit = 1;
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void retro_free(t_retro *x) {
    x->x_zeros.release();
}

static void retro_float(t_retro *x, t_floatarg f) {
    x->x_doit = f != 0;  // NaN counts as other than 0
}

// Exchanges the samples at i and n - 1 - i, both read before either is
// written, so the same routine works in place. The middle sample of an odd
// block (the host makes any block length, such as 1 or 17) stays where it is.
static VESK_KERNEL void retro_perform(t_retro *x, const t_sample *in, t_sample *out, t_int n) {
    if (!x->x_doit) {
        vesk::pass(in, out, n);
        return;
    }
    t_int h = n / 2;
    if (in != out && n < 16) {  // a short block: a plain copy backwards costs half (bench/RESULTS.md)
        for (t_int i = 0; i < n; i++)
            out[i] = in[n - 1 - i];
        return;
    }
    for (t_int i = 0; i < h; i++) {
        t_sample a = in[i], b = in[n - 1 - i];
        out[i] = b;
        out[n - 1 - i] = a;
    }
    if (n & 1)
        out[h] = in[h];
}

// Several channels: each channel's block on its own, in one routine (a
// routine per channel costs a tenth more); samples never move between
// channels.
static VESK_KERNEL void retro_channels(t_retro *x, const t_sample *in, t_sample *out, t_int n, t_int chans) {
    for (t_int k = 0; k < chans; k++)
        retro_perform(x, in + k * n, out + k * n, n);
}

static void retro_dsp(t_retro *x, t_signal **sp) {
    vesk::input in = vesk::signals(sp, 1, x->x_zeros);
    if (in.vec && in.chans == 1)
        vesk::add<retro_perform>(x, in.vec, sp[1]->s_vec, in.n);
    else if (in.vec)
        vesk::add<retro_channels>(x, in.vec, sp[1]->s_vec, in.n, static_cast<t_int>(in.chans));
}

static void retro_helper() {
    post("\n%c retro~-object for reverting a signal", 64);  // 64: "@" (vesk.h)
    post("'help' : view this\nsignal~");
    post("outlet : signal~");
}

TESSEL_SETUP retro_tilde_setup() {
    retro_class = class_new(gensym("retro~"), (t_newmethod)retro_new, (t_method)retro_free, sizeof(t_retro),
                               vesk::signal_class_flags(), A_NULL);
    vesk::signal_inlet(retro_class);
    class_addfloat(retro_class, retro_float);
    vesk::dsp_method(retro_class, retro_dsp);
    vesk::help_method(retro_class, retro_helper);
    vesk_register("retro~");
}
