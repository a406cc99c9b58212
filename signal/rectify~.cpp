// rectify~: absolute value (outlet 1) and sign (outlet 2) of a signal.
#include "vesk.h"

static t_class *rectify_class;

struct t_rectify {
    t_object x_obj;
    t_float x_f;  // inlet 1's constant while no signal is connected; 0 at creation
    vesk::silence x_zeros;  // read for a zero-channel input
};

static void *rectify_new(t_floatarg) {  // the argument is accepted, not used
    t_rectify *x = (t_rectify *)pd_new(rectify_class);
    outlet_new(&x->x_obj, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void rectify_free(t_rectify *x) {
    x->x_zeros.release();
}

// Both values come from one read of the input, so either outlet may share
// the input's buffer.
static VESK_KERNEL void rectify_perform(const t_sample *in, t_sample *absout, t_sample *sgnout, t_int n) {
    for (t_int i = 0; i < n; i++) {
        t_sample x = in[i];
        absout[i] = tessel::abs(x);
        sgnout[i] = vesk::sign(x);
    }
}

// Every channel alike: the channels are worked as one block.
static void rectify_dsp(t_rectify *x, t_signal **sp) {
    vesk::input in = vesk::signals(sp, 2, x->x_zeros);
    if (in.vec)
        vesk::add<rectify_perform>(in.vec, sp[1]->s_vec, sp[2]->s_vec, in.chans * in.n);
}

static void rectify_helper() {
    post("\n%c rectify~ \t\t:: absolute value and sign of a signal", 64);  // 64: "@" (vesk.h)
    post("          \t\tby the tessel developers, after the vesk sign objects");
}

TESSEL_SETUP rectify_tilde_setup() {
    rectify_class = class_new(gensym("rectify~"), (t_newmethod)rectify_new, (t_method)rectify_free, sizeof(t_rectify),
                              vesk::signal_class_flags(), A_DEFFLOAT, A_NULL);
    // the host's CLASS_MAINSIGNALIN, with offsetof in place of its null-pointer arithmetic
    class_domainsignalin(rectify_class, offsetof(t_rectify, x_f));
    vesk::dsp_method(rectify_class, rectify_dsp);
    vesk::help_method(rectify_class, rectify_helper);
    class_sethelpsymbol(rectify_class, gensym("sigmathops"));
    vesk_register("rectify~");
}
