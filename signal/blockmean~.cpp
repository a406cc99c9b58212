// blockmean~: sums its input and, on a bang, sends the arithmetic mean of
// every sample computed since the previous bang.
#include "vesk.h"
#include "kernels.h"

static t_class *blockmean_class;

struct t_blockmean {
    t_object x_obj;
    t_sample x_buf;           // running sum since the last bang
    std::uint64_t x_samples;  // samples summed into x_buf (0: no block since the last bang)
};

static void *blockmean_new(t_floatarg) {  // the argument is accepted, not used
    t_blockmean *x = (t_blockmean *)pd_new(blockmean_class);
    outlet_new(&x->x_obj, gensym("float"));
    return x;
}

// The mean divides by the samples actually summed, so a block-size change
// between two bangs does not distort it. The sum is cleared before the mean
// is sent: a bang that comes back from downstream finds nothing to report.
static void blockmean_bang(t_blockmean *x) {
    if (!x->x_samples)
        return;
    double mean = static_cast<double>(x->x_buf) / static_cast<double>(x->x_samples);
    x->x_samples = 0;
    x->x_buf = 0;
    outlet_float(x->x_obj.ob_outlet, static_cast<t_float>(mean));
}

// The block's samples are added to x_buf in order, the running total in
// double precision. Lanes: the same sum from side-by-side lanes where that
// is exact (vesk::block_sum), for a processor with AVX2, where they pay.
template <bool Lanes>
static VESK_KERNEL void blockmean_perform(const t_sample *in, t_blockmean *x, t_int n) {
    if constexpr (Lanes)
        x->x_buf = vesk::block_sum(x->x_buf, in, n);
    else
        x->x_buf = vesk::block_sum_in_order(x->x_buf, in, n);
    x->x_samples += static_cast<std::uint64_t>(n);
}

static void blockmean_dsp(t_blockmean *x, t_signal **sp) {
    vesk::add_pair<blockmean_perform<false>, blockmean_perform<true>>(static_cast<const t_sample *>(sp[0]->s_vec),
                                                                      x, static_cast<t_int>(sp[0]->s_n));
}

static void blockmean_helper() {
    post("blockmean~\t\t:: outputs the arithmetic mean of a signal when triggered");
    post("<bang>\t\t:  triggers the output");
}

TESSEL_SETUP blockmean_tilde_setup() {
    blockmean_class = class_new(gensym("blockmean~"), (t_newmethod)blockmean_new, nullptr, sizeof(t_blockmean), 0,
                                A_DEFFLOAT, A_NULL);
    vesk::signal_inlet(blockmean_class);
    vesk::dsp_method(blockmean_class, blockmean_dsp);
    class_addbang(blockmean_class, blockmean_bang);
    vesk::help_method(blockmean_class, blockmean_helper);
    vesk_register("blockmean~");
}
