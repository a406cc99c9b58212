// sgn~: the sign of a signal, 1, -1 or 0 per sample.
#include "vesk.h"

static t_class *sgn_class;

struct t_sgn {
    t_object x_obj;
};

static void *sgn_new(t_floatarg) {  // the argument is accepted, not used
    t_sgn *x = (t_sgn *)pd_new(sgn_class);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static VESK_KERNEL void sgn_perform(const t_sample *in, t_sample *out, t_int n) {
    vesk::map(in, out, n, vesk::sign);
}

static void sgn_dsp(t_sgn *, t_signal **sp) {
    vesk::add<sgn_perform>(sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void sgn_helper() {
    post("\n%c sgn~ \t\t:: sign of a signal", 64);  // 64: "@" (vesk.h)
}

TESSEL_SETUP sgn_tilde_setup() {
    sgn_class = class_new(gensym("sgn~"), (t_newmethod)sgn_new, nullptr, sizeof(t_sgn), 0, A_DEFFLOAT, A_NULL);
    vesk::signal_inlet(sgn_class);
    vesk::dsp_method(sgn_class, sgn_dsp);
    vesk::help_method(sgn_class, sgn_helper);
    class_sethelpsymbol(sgn_class, gensym("sigmathops"));
    vesk_register("sgn~");
}
