// blockmean~: sums its input and, on a bang, sends the arithmetic mean of
// every sample computed since the previous bang: of each channel, as one list
// when there are several.
#include "vesk.h"
#include "kernels.h"

static t_class *blockmean_class;

struct t_blockmean {
    t_object x_obj;
    int x_chans;              // channels in x_sum and x_mean, made in "dsp" (0: none)
    t_sample *x_sum;          // each channel's running sum since the last bang
    t_atom *x_mean;           // the means, as the bang sends them
    t_atom *x_sending;        // the list of means while it leaves
    std::uint64_t x_samples;  // samples summed into each sum (0: no block since the last bang)
    vesk::silence x_zeros;    // read for a zero-channel input
};

static void *blockmean_new(t_floatarg) {  // the argument is accepted, not used
    t_blockmean *x = (t_blockmean *)pd_new(blockmean_class);
    outlet_new(&x->x_obj, gensym("float"));
    return x;
}

static void blockmean_release(t_blockmean *x) {
    auto chans = static_cast<std::size_t>(x->x_chans);
    if (x->x_sum)
        freebytes(x->x_sum, chans * sizeof(t_sample));
    if (x->x_mean && x->x_mean != x->x_sending)
        freebytes(x->x_mean, chans * sizeof(t_atom));
    x->x_sum = nullptr, x->x_mean = nullptr, x->x_chans = 0;
}

static void blockmean_free(t_blockmean *x) {
    blockmean_release(x);
    x->x_zeros.release();
}

// The mean divides by the samples actually summed, so a block-size change
// between two bangs does not distort it. The sums are cleared before the
// means are sent: a bang that comes back from downstream finds nothing to
// report. One channel's mean is a float; several are a list. A receiver may
// rebuild the DSP graph with another channel count while the list leaves: its
// atoms are released only after it has left.
static void blockmean_bang(t_blockmean *x) {
    if (!x->x_samples)
        return;
    int chans = x->x_chans;
    t_atom *list = x->x_mean;
    for (int k = 0; k < chans; k++) {
        double mean = static_cast<double>(x->x_sum[k]) / static_cast<double>(x->x_samples);
        x->x_sum[k] = 0;
        SETFLOAT(list + k, static_cast<t_float>(mean));
    }
    x->x_samples = 0;
    if (chans == 1)
        return outlet_float(x->x_obj.ob_outlet, list[0].a_w.w_float);
    x->x_sending = list;
    outlet_list(x->x_obj.ob_outlet, &s_list, chans, list);
    x->x_sending = nullptr;
    if (list != x->x_mean)
        freebytes(list, static_cast<std::size_t>(chans) * sizeof(t_atom));
}

// Each channel's block is added to its sum in order, the running total in
// double precision. Lanes: the same sum from side-by-side lanes where that is
// exact (vesk::block_sum), for a processor with AVX2, where they pay.
template <bool Lanes>
static VESK_KERNEL void blockmean_perform(const t_sample *in, t_blockmean *x, t_int n) {
    for (int k = 0; k < x->x_chans; k++, in += n) {
        if constexpr (Lanes)
            x->x_sum[k] = vesk::block_sum(x->x_sum[k], in, n);
        else
            x->x_sum[k] = vesk::block_sum_in_order(x->x_sum[k], in, n);
    }
    x->x_samples += static_cast<std::uint64_t>(n);
}

// A DSP build that changes the channel count starts every sum afresh; without
// the sums nothing is summed, and a bang sends nothing.
static void blockmean_dsp(t_blockmean *x, t_signal **sp) {
    vesk::input in = vesk::inlet(sp[0], x->x_zeros);
    if (in.chans != x->x_chans) {
        blockmean_release(x);
        x->x_samples = 0;
        auto chans = static_cast<std::size_t>(in.chans);
        x->x_sum = static_cast<t_sample *>(getbytes(chans * sizeof(t_sample)));
        x->x_mean = static_cast<t_atom *>(getbytes(chans * sizeof(t_atom)));
        x->x_chans = in.chans;
        if (!x->x_sum || !x->x_mean)
            blockmean_release(x);
    }
    if (in.vec && x->x_chans)
        vesk::add_pair<blockmean_perform<false>, blockmean_perform<true>>(static_cast<const t_sample *>(in.vec), x,
                                                                          in.n);
}

static void blockmean_helper() {
    post("blockmean~\t\t:: outputs the arithmetic mean of a signal when triggered");
    post("<bang>\t\t:  triggers the output");
}

TESSEL_SETUP blockmean_tilde_setup() {
    blockmean_class = class_new(gensym("blockmean~"), (t_newmethod)blockmean_new, (t_method)blockmean_free,
                                sizeof(t_blockmean), vesk::signal_class_flags(), A_DEFFLOAT, A_NULL);
    vesk::signal_inlet(blockmean_class);
    vesk::dsp_method(blockmean_class, blockmean_dsp);
    class_addbang(blockmean_class, blockmean_bang);
    vesk::help_method(blockmean_class, blockmean_helper);
    vesk_register("blockmean~");
}
