// swap~: exchanges the two bytes of each sample read as a 16-bit integer.
#include "vesk.h"
#include "kernels.h"

static t_class *swap_class;

struct t_swap {
    t_object x_obj;
    std::int32_t x_swapper;  // 1: swap bytes; 0: pass through
    vesk::silence x_zeros;   // read for a zero-channel input
};

static void *swap_new() {
    t_swap *x = (t_swap *)pd_new(swap_class);
    x->x_swapper = 1;
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void swap_free(t_swap *x) {
    x->x_zeros.release();
}

static void swap_float(t_swap *x, t_floatarg f) {
    x->x_swapper = f != 0;  // NaN counts as other than 0
}

static void swap_bang(t_swap *x) {
    x->x_swapper = !x->x_swapper;
}

// One sample, in the samples' own precision (kernels.h).
static inline t_sample swap_one(t_sample x) {
    return vesk::swap_sample(x);
}

static VESK_KERNEL void swap_perform(t_swap *x, const t_sample *in, t_sample *out, t_int n) {
    if (!x->x_swapper)
        vesk::pass(in, out, n);
    else
        vesk::map(in, out, n, swap_one);
}

// Every channel alike: the channels are worked as one block.
static void swap_dsp(t_swap *x, t_signal **sp) {
    vesk::input in = vesk::signals(sp, 1, x->x_zeros);
    if (in.vec)
        vesk::add<swap_perform>(x, in.vec, sp[1]->s_vec, in.chans * in.n);
}

static void swap_helper() {
    post("\n%c swap~-object for byteswapping a signal", 64);  // 64: "@" (vesk.h)
    post("<1/0>  : turn the swapper on/off\n'bang' : toggle the swapper on/off\n'help' : view this\nsignal~");
    post("outlet : signal~");
}

TESSEL_SETUP swap_tilde_setup() {
    swap_class = class_new(gensym("swap~"), (t_newmethod)swap_new, (t_method)swap_free, sizeof(t_swap),
                           vesk::signal_class_flags(), A_NULL);
    vesk::signal_inlet(swap_class);
    class_addfloat(swap_class, swap_float);
    class_addbang(swap_class, swap_bang);
    vesk::dsp_method(swap_class, swap_dsp);
    vesk::help_method(swap_class, swap_helper);
    vesk_register("swap~");
}
