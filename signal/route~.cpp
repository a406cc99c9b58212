// route~: the signal at inlet 1 passes through outlet 1 unchanged; every
// message that reaches the same inlet leaves, unchanged, through outlet 2.
#include "vesk.h"

static t_class *route_class;

struct t_route {
    t_object x_obj;
    t_outlet *x_msgout;  // outlet 2: every message
    vesk::silence x_zeros;  // read for a zero-channel input
};

// Outlet 1 carries the signal. The host frees both outlets with the object.
static void *route_new() {
    t_route *x = (t_route *)pd_new(route_class);
    outlet_new(&x->x_obj, &s_signal);
    x->x_msgout = outlet_new(&x->x_obj, nullptr);
    return x;
}

static void route_free(t_route *x) {
    x->x_zeros.release();
}

// Bang, float, symbol and list have no method of their own, so the host hands
// them here too with their own selector.
static void route_anything(t_route *x, t_symbol *s, int argc, t_atom *argv) {
    outlet_anything(x->x_msgout, s, argc, argv);
}

// The signal, every channel, is copied by vesk::pass (nothing to do in
// place), one routine for every processor.
static void route_dsp(t_route *x, t_signal **sp) {
    if (!sp) {  // called without signals: pass the "dsp" on as a message
        outlet_anything(x->x_msgout, gensym("dsp"), 0, nullptr);
        return;
    }
    vesk::input in = vesk::signals(sp, 1, x->x_zeros);
    if (in.vec)
        vesk::add_portable<vesk::pass>(static_cast<const t_sample *>(in.vec), sp[1]->s_vec, in.chans * in.n);
}

TESSEL_SETUP route_tilde_setup() {
    route_class = class_new(gensym("route~"), (t_newmethod)route_new, (t_method)route_free, sizeof(t_route),
                            vesk::signal_class_flags(), A_NULL);
    class_addanything(route_class, route_anything);
    vesk::signal_inlet(route_class);
    vesk::dsp_method(route_class, route_dsp);
    vesk_register("route~");
}
