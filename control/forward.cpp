// forward: passes every message, unchanged, to whatever is bound to a name
// that "send" can change. It reads the binding anew for every message, so
// receivers that appear or go away later are found or missed accordingly.
#include "m_pd.h"
#include "tessel/export.h"

static t_class *forward_class;

struct t_forward {
    t_object x_obj;
    t_symbol *x_target;  // read anew for every message
};

static void *forward_new(t_symbol *s) {
    t_forward *x = (t_forward *)pd_new(forward_class);
    x->x_target = s;
    return x;
}

static void forward_bang(t_forward *x) {
    if (t_pd *to = x->x_target->s_thing)
        pd_bang(to);
}

static void forward_float(t_forward *x, t_floatarg f) {
    if (t_pd *to = x->x_target->s_thing)
        pd_float(to, f);
}

static void forward_symbol(t_forward *x, t_symbol *s) {
    if (t_pd *to = x->x_target->s_thing)
        pd_symbol(to, s);
}

static void forward_pointer(t_forward *x, t_gpointer *p) {
    if (t_pd *to = x->x_target->s_thing)
        pd_pointer(to, p);
}

static void forward_list(t_forward *x, t_symbol *s, int argc, t_atom *argv) {
    if (t_pd *to = x->x_target->s_thing)
        pd_list(to, s, argc, argv);
}

static void forward_anything(t_forward *x, t_symbol *s, int argc, t_atom *argv) {
    if (t_pd *to = x->x_target->s_thing)
        pd_typedmess(to, s, argc, argv);
}

// "send" always re-targets; without a name the host gives the empty symbol.
static void forward_send(t_forward *x, t_symbol *s) {
    x->x_target = s;
}

TESSEL_SETUP forward_setup() {
    forward_class = class_new(gensym("forward"), (t_newmethod)forward_new, nullptr,
                              sizeof(t_forward), 0, A_DEFSYM, A_NULL);
    class_addbang(forward_class, forward_bang);
    class_addfloat(forward_class, forward_float);
    class_addsymbol(forward_class, forward_symbol);
    class_addpointer(forward_class, forward_pointer);
    class_addlist(forward_class, forward_list);
    class_addanything(forward_class, forward_anything);
    class_addmethod(forward_class, (t_method)forward_send, gensym("send"), A_DEFSYM, A_NULL);
}
