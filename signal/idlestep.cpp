// idlestep: sets (float) and reports (bang) the host scheduler's sleep grain.
//
// The host exports the setting through get_sys_sleepgrain (declared in its
// s_stuff.h), which not every host has; the module looks it up instead of
// linking to it, so that it still loads in a host without it. The setting is
// then a stand-in variable of this module, starting at 0 like the host's own
// unset grain and shared by every idlestep object, which changes nothing in
// the host (the lookup: VESK_HOST_ENTRY, vesk.h).
//
// The grain is one for the whole process. In a program that embeds Pd with
// several instances (libpd) every idlestep of every instance sets and reports
// the same grain, from the instances' own threads: it is read and written
// whole, by the compiler's atomic builtins (the host's variable is a plain
// int). libpd has no idle loop: there the grain is kept and reported, and
// changes nothing.
#include "vesk.h"

#if !defined(_WIN32)
extern "C" int *get_sys_sleepgrain(void) __attribute__((weak));
#endif

static t_class *idlestep_class;
static int idlestep_standin;
static int *idlestep_grain = &idlestep_standin;  // resolved by idlestep_setup

struct t_idlestep {
    t_object x_obj;
};

static void *idlestep_new() {
    t_idlestep *x = (t_idlestep *)pd_new(idlestep_class);
    outlet_new(&x->x_obj, nullptr);
    return x;
}

static void idlestep_bang(t_idlestep *x) {
    int grain = __atomic_load_n(idlestep_grain, __ATOMIC_RELAXED);
    outlet_float(x->x_obj.ob_outlet, static_cast<t_float>(grain));
}

// Only a float that truncates to a positive int is taken: 0, fractions below
// 1, negative numbers, NaN and numbers beyond the int range are refused.
static void idlestep_float(t_idlestep *x, t_floatarg f) {
    if (!(f >= 1 && f < 2147483648.0)) {
        pd_error(x, "[idlestep]: idlestep cannot be <= 0");
        return;
    }
    __atomic_store_n(idlestep_grain, tessel::trunc_sat<int>(f), __ATOMIC_RELAXED);
}

TESSEL_SETUP idlestep_setup() {
    if (auto get = VESK_HOST_ENTRY(int *(*)(void), get_sys_sleepgrain)) {
        if (int *p = get())
            idlestep_grain = p;
    }
    idlestep_class = class_new(gensym("idlestep"), (t_newmethod)idlestep_new, nullptr, sizeof(t_idlestep), 0, A_NULL);
    class_addbang(idlestep_class, idlestep_bang);
    class_addfloat(idlestep_class, idlestep_float);
    vesk_register("idlestep", "Jan 25 2013");
}
