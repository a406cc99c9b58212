// sgn~: the sign of a signal, 1, -1 or 0 per sample.
#include "vesk.h"

static t_class *sgn_class;

struct t_sgn {
    t_object x_obj;
    vesk::silence x_zeros;  // read for a zero-channel input
};

static void *sgn_new(t_floatarg) {  // the argument is accepted, not used
    t_sgn *x = (t_sgn *)pd_new(sgn_class);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void sgn_free(t_sgn *x) {
    x->x_zeros.release();
}

static VESK_KERNEL void sgn_perform(const t_sample *in, t_sample *out, t_int n) {
    vesk::map(in, out, n, vesk::sign);
}

// Every channel alike: the channels are worked as one block.
static void sgn_dsp(t_sgn *x, t_signal **sp) {
    vesk::input in = vesk::signals(sp, 1, x->x_zeros);
    if (in.vec)
        vesk::add<sgn_perform>(in.vec, sp[1]->s_vec, in.chans * in.n);
}

static void sgn_helper() {
    post("\n%c sgn~ \t\t:: sign of a signal", 64);  // 64: "@" (vesk.h)
}

TESSEL_SETUP sgn_tilde_setup() {
    sgn_class = class_new(gensym("sgn~"), (t_newmethod)sgn_new, (t_method)sgn_free, sizeof(t_sgn),
                          vesk::signal_class_flags(), A_DEFFLOAT, A_NULL);
    vesk::signal_inlet(sgn_class);
    vesk::dsp_method(sgn_class, sgn_dsp);
    vesk::help_method(sgn_class, sgn_helper);
    class_sethelpsymbol(sgn_class, gensym("sigmathops"));
    vesk_register("sgn~");
}
