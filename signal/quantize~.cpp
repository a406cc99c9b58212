// quantize~: reduces a signal to a number of amplitude steps per unit
// (32768 by default; 0 passes the signal through).
#include "vesk.h"
#include "kernels.h"
#include "tessel/exact.h"

static t_class *quantize_class;

// How a block is worked, chosen whenever the number of steps changes.
enum quantize_mode : std::int32_t {
    quantize_pass,   // 0, subnormal, infinite or NaN steps: the signal passes
    quantize_pow2,   // a power of two with a normal step size: in the samples' own precision
    quantize_wide,   // k * step exact in a double, rounded once
    quantize_split,  // k * step wider than a double: in two exact halves
    quantize_tiny,   // a subnormal step: k * step from the bits
};

struct t_quantize {
    t_object x_obj;
    t_sample x_quantiz;    // steps per unit of amplitude; 0: pass through
    t_sample x_dequantiz;  // 1 / x_quantiz, the size of one step
    std::int32_t x_mode;   // a quantize_mode
    tessel::factor<t_sample> x_factor;  // what k = trunc(x * x_quantiz) needs
    tessel::step<t_sample> x_step;      // what k * x_dequantiz needs
    vesk::silence x_zeros;              // read for a zero-channel input
};

static void quantize_set(t_quantize *x, t_float q) {
    x->x_quantiz = q;
    x->x_dequantiz = 1 / x->x_quantiz;  // infinite for 0, and then unused
    t_sample dq = x->x_dequantiz;
    constexpr auto top = tessel::ieee<t_sample>::inf >> tessel::ieee<t_sample>::mant;
    auto qe = tessel::exponent_field(x->x_quantiz), dqe = tessel::exponent_field(dq);
    // A subnormal number of steps passes the signal through, as 0 does, on
    // every host (one that flushes subnormal numbers reads it as 0 in its
    // DSP arithmetic); so do an infinite number (steps of size 0) and NaN.
    if (qe == 0 || qe == top || dqe == top) {
        x->x_mode = quantize_pass;
        return;
    }
    x->x_factor = tessel::make_factor(x->x_quantiz);
    x->x_step = tessel::make_step(dq);
    bool pow2 = (tessel::bits(x->x_quantiz) & ((decltype(qe)(1) << tessel::ieee<t_sample>::mant) - 1)) == 0;
    if (pow2 && dqe != 0)
        x->x_mode = quantize_pow2;
    else if (x->x_step.kind == tessel::product_kind::tiny)
        x->x_mode = quantize_tiny;
    else if (x->x_step.kind == tessel::product_kind::split)
        x->x_mode = quantize_split;
    else
        x->x_mode = quantize_wide;
}

static void *quantize_new(t_floatarg q) {
    t_quantize *x = (t_quantize *)pd_new(quantize_class);
    outlet_new(&x->x_obj, &s_signal);
    quantize_set(x, q == 0 ? 32768 : q);
    return x;
}

static void quantize_free(t_quantize *x) {
    x->x_zeros.release();
}

static void quantize_float(t_quantize *x, t_floatarg q) {
    quantize_set(x, q);
}

static void quantize_8bit(t_quantize *x) {
    quantize_set(x, 128);
}

static void quantize_16bit(t_quantize *x) {
    quantize_set(x, 32768);
}

// Per sample: k = trunc(x * x_quantiz), formed exactly, times x_dequantiz,
// formed exactly and rounded once (tessel/exact.h), chosen by the mode.
// Wide: compiled for a processor with AVX2 and FMA (vesk::add_pair).
template <auto Product, bool Wide>
static VESK_KERNEL void quantize_products(const t_quantize *x, const t_sample *in, t_sample *out, t_int n) {
    const tessel::factor<t_sample> f = x->x_factor;
    const tessel::step<t_sample> s = x->x_step;
    for (t_int i = 0; i < n; i++) {
        t_sample v = in[i];
        out[i] = Product(tessel::trunc_product<Wide>(v, f), s);
    }
}

// A power of two takes its own route: it costs half of the general products
// (bench/RESULTS.md).
template <bool Wide>
static VESK_KERNEL void quantize_perform(t_quantize *x, const t_sample *in, t_sample *out, t_int n) {
    switch (x->x_mode) {
    case quantize_pow2: {
        t_sample q = x->x_quantiz, dq = x->x_dequantiz;
        vesk::quantize_pow2_factors(q, dq);
        vesk::map(in, out, n, [q, dq](t_sample v) { return vesk::quantize_pow2_sample<Wide>(v, q, dq); });
        break;
    }
    case quantize_wide:
        quantize_products<tessel::product_wide<t_sample>, Wide>(x, in, out, n);
        break;
    case quantize_split:
        quantize_products<static_cast<t_sample (*)(std::int32_t, const tessel::step<t_sample> &)>(
            tessel::product_split), Wide>(x, in, out, n);
        break;
    case quantize_tiny:
        quantize_products<static_cast<t_sample (*)(std::int32_t, const tessel::step<t_sample> &)>(
            tessel::product_tiny), Wide>(x, in, out, n);
        break;
    default:
        vesk::pass(in, out, n);
    }
}

// Every channel alike, with the same steps: the channels are worked as one block.
static void quantize_dsp(t_quantize *x, t_signal **sp) {
    vesk::input in = vesk::signals(sp, 1, x->x_zeros);
    if (in.vec)
        vesk::add_pair<quantize_perform<false>, quantize_perform<true>>(x, in.vec, sp[1]->s_vec, in.chans * in.n);
}

static void quantize_helper() {
    post("%c quantize~-object\t:: used for quantizing signals by various degrees", 64);  // 64: "@" (vesk.h)
    post("<quants> : quantize a signal into <quants> steps ('0' turns quantizing off)\n"
         "'8bit'   : quantize to 8 bit\n"
         "'16bit'  : quantize to 16 bit (default)\n"
         "'float'  : pass-through the signal unchanged\n"
         "'help'   : view this\n"
         "signal~\n");
    post("creation:: \"quantize~ [<quants>]\"");
}

TESSEL_SETUP quantize_tilde_setup() {
    quantize_class = class_new(gensym("quantize~"), (t_newmethod)quantize_new, (t_method)quantize_free,
                               sizeof(t_quantize), vesk::signal_class_flags(), A_DEFFLOAT, A_NULL);
    vesk::signal_inlet(quantize_class);
    class_addfloat(quantize_class, quantize_float);
    class_addmethod(quantize_class, (t_method)quantize_8bit, gensym("8bit"), A_NULL);
    class_addmethod(quantize_class, (t_method)quantize_16bit, gensym("16bit"), A_NULL);
    vesk::dsp_method(quantize_class, quantize_dsp);
    vesk::help_method(quantize_class, quantize_helper);
    vesk_register("quantize~");
}
