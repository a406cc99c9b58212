// silence~: reports, as a float, whenever its input turns from all-zero to
// non-zero (1) or back (0); with several channels, each channel's state, as
// one list, whenever one of them turns.
#include "vesk.h"

static t_class *silence_class;

struct t_silence {
    t_object x_obj;
    int x_activate;         // 1 while the detector is on, for every channel; 0 (off) at creation
    int x_chans;            // channels in x_state, made in "dsp" (0: none)
    t_atom *x_state;        // each channel's state last reported, 1 non-zero, 0 zero (also at creation), as the list
    vesk::silence x_zeros;  // read for a zero-channel input
};

static void *silence_new() {
    t_silence *x = (t_silence *)pd_new(silence_class);
    outlet_new(&x->x_obj, gensym("float"));
    return x;
}

static void silence_free(t_silence *x) {
    if (x->x_state)
        freebytes(x->x_state, static_cast<std::size_t>(x->x_chans) * sizeof(t_atom));
    x->x_zeros.release();
}

static void silence_float(t_silence *x, t_floatarg f) {
    x->x_activate = f != 0;  // a NaN is not 0: it switches the detector on
}

static void silence_bang(t_silence *x) {
    x->x_activate = 1;
}

static void silence_off(t_silence *x) {
    x->x_activate = 0;
}

// Each channel's scan stops at the first sample that compares unequal to 0
// (a NaN does, -0 does not; a subnormal compares equal where the host treats
// subnormals as zero, as the tested hosts do, and unequal on a host built
// without fast-math). Only a change of state is sent: one channel's state as
// a float, several as a list.
static VESK_KERNEL void silence_perform(const t_sample *in, t_silence *x, t_int n) {
    if (!x->x_activate)
        return;
    int changed = 0;
    for (int k = 0; k < x->x_chans; k++, in += n) {
        int nonzero = 0;
        for (t_int i = 0; i < n; i++)
            if (in[i] != 0) {
                nonzero = 1;
                break;
            }
        t_float &state = x->x_state[k].a_w.w_float;
        changed |= nonzero != state;
        state = static_cast<t_float>(nonzero);
    }
    if (!changed)
        return;
    if (x->x_chans == 1)
        outlet_float(x->x_obj.ob_outlet, x->x_state[0].a_w.w_float);
    else
        outlet_list(x->x_obj.ob_outlet, &s_list, x->x_chans, x->x_state);
}

// Channels kept at a DSP build keep their state; a channel added starts at 0,
// as at creation. Without the states nothing is watched.
static void silence_dsp(t_silence *x, t_signal **sp) {
    vesk::input in = vesk::inlet(sp[0], x->x_zeros);
    if (in.chans != x->x_chans) {
        auto size = [](int chans) { return static_cast<std::size_t>(chans) * sizeof(t_atom); };
        auto *state = static_cast<t_atom *>(getbytes(size(in.chans)));
        if (!state)
            return;
        for (int k = 0; k < in.chans; k++)
            SETFLOAT(state + k, k < x->x_chans ? x->x_state[k].a_w.w_float : 0);
        if (x->x_state)
            freebytes(x->x_state, size(x->x_chans));
        x->x_state = state;
        x->x_chans = in.chans;
    }
    if (in.vec)
        vesk::add<silence_perform>(static_cast<const t_sample *>(in.vec), x, in.n);
}

static void silence_helper() {
    // 64: the "@" that begins the library's help texts
    post("\n%c silence~-object :: for detecting whether a signal is currently zero or not", 64);
    post("'bang'\t: turn the detector on\n'off'\t: turn it off\n<1/0>\t: turn it on/off\n'help'\t: view this\nsignal~");
    post("outlet :: 1/0\t: signal turned to non-zero/zero\n");
}

TESSEL_SETUP silence_tilde_setup() {
    silence_class = class_new(gensym("silence~"), (t_newmethod)silence_new, (t_method)silence_free, sizeof(t_silence),
                              vesk::signal_class_flags(), A_NULL);
    class_addfloat(silence_class, silence_float);
    class_addbang(silence_class, silence_bang);
    class_addmethod(silence_class, (t_method)silence_off, gensym("off"), A_NULL);
    vesk::signal_inlet(silence_class);
    vesk::dsp_method(silence_class, silence_dsp);
    vesk::help_method(silence_class, silence_helper);
    vesk_register("silence~");
}
