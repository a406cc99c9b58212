// mean: the arithmetic mean of every float received since creation or
// "clear", with the count; a list replaces the history with its own floats.
#include <cstdint>

#include "m_pd.h"
#include "tessel/export.h"

static t_class *mean_class;

struct t_mean {
    t_object x_obj;
    double x_sum;           // kept in double precision so long runs do not drift
    std::uint32_t x_count;  // floats in the sum; wraps to 0 after 2^32 - 1
    t_float x_mean;         // the last mean, repeated by a bang
    t_outlet *x_out_count;  // outlet 2
};

// The sum, count and mean of a new object are 0 in the zero-filled record.
static void *mean_new() {
    t_mean *x = (t_mean *)pd_new(mean_class);
    outlet_new(&x->x_obj, &s_float);
    x->x_out_count = outlet_new(&x->x_obj, &s_float);
    return x;
}

static void mean_clear(t_mean *x) {
    x->x_sum = 0;
    x->x_count = 0;
    x->x_mean = 0;
}

static void mean_bang(t_mean *x) {
    outlet_float(x->x_out_count, static_cast<t_float>(x->x_count));
    outlet_float(x->x_obj.ob_outlet, x->x_mean);
}

static void mean_float(t_mean *x, t_floatarg f) {
    x->x_sum += f;
    if (++x->x_count == 0)  // the count wrapped: start again from nothing
        mean_clear(x);
    else
        x->x_mean = static_cast<t_float>(x->x_sum / static_cast<double>(x->x_count));
    mean_bang(x);
}

// Only float elements count; symbols and other atoms are skipped.
static void mean_list(t_mean *x, t_symbol *, int argc, t_atom *argv) {
    mean_clear(x);
    for (int i = 0; i < argc; i++) {
        if (argv[i].a_type == A_FLOAT) {
            x->x_sum += argv[i].a_w.w_float;
            x->x_count++;
        }
    }
    if (x->x_count > 0)
        x->x_mean = static_cast<t_float>(x->x_sum / static_cast<double>(x->x_count));
    mean_bang(x);
}

TESSEL_SETUP mean_setup() {
    mean_class = class_new(gensym("mean"), (t_newmethod)mean_new, nullptr, sizeof(t_mean), 0, A_NULL);
    class_addbang(mean_class, mean_bang);
    class_addfloat(mean_class, mean_float);
    class_addlist(mean_class, mean_list);
    class_addmethod(mean_class, (t_method)mean_clear, gensym("clear"), A_NULL);
}
