// pack~: every signal block becomes one list of floats, sent from a clock
// right after the block was computed. A block of several channels is one
// list, channel 1's samples first.
#include "vesk.h"

static t_class *pack_class;

struct t_pack {
    t_object x_obj;
    int x_vector_length;  // atoms in x_buffer: block size times channels at the last DSP build; 0 while none
    t_atom *x_buffer;     // reused for every block; none before the first build or when it could not be had
    t_atom *x_sending;    // the buffer whose list is leaving, while it leaves
    t_clock *x_clock;     // fires pack_tick with zero delay after each block
    vesk::silence x_zeros;  // read for a zero-channel input
};

static void pack_release(t_atom *buffer, int length) {
    freebytes(buffer, sizeof(t_atom) * static_cast<size_t>(length));
}

// The clock routine: the latest block leaves outside the DSP tick. A receiver
// may rebuild the DSP graph with another block size before the later
// receivers have read the list: the buffer they read is released only after
// the list has left.
static void pack_tick(t_pack *x) {
    t_atom *list = x->x_buffer;
    int length = x->x_vector_length;
    x->x_sending = list;
    outlet_list(x->x_obj.ob_outlet, &s_list, length, list);
    x->x_sending = nullptr;
    if (list != x->x_buffer)
        pack_release(list, length);
}

static void *pack_new(t_floatarg) {  // the argument is accepted, not used
    t_pack *x = (t_pack *)pd_new(pack_class);
    outlet_new(&x->x_obj, gensym("list"));
    x->x_clock = clock_new(x, (t_method)pack_tick);
    return x;
}

static void pack_free(t_pack *x) {
    clock_free(x->x_clock);
    if (x->x_buffer)
        pack_release(x->x_buffer, x->x_vector_length);
    x->x_zeros.release();
}

static VESK_KERNEL void pack_perform(const t_sample *in, t_pack *x, t_int n) {
    t_atom *a = x->x_buffer;
    for (t_int i = 0; i < n; i++)
        a[i].a_w.w_float = in[i];  // every atom is already A_FLOAT (pack_dsp)
    clock_delay(x->x_clock, 0);
}

static void pack_dsp(t_pack *x, t_signal **sp) {
    vesk::input in = vesk::inlet(sp[0], x->x_zeros);
    if (!in.vec)
        return;
    int n = static_cast<int>(in.n) * in.chans;
    if (n != x->x_vector_length) {
        if (x->x_buffer && x->x_buffer != x->x_sending)
            pack_release(x->x_buffer, x->x_vector_length);
        // A list still waiting belongs to the old block size and its buffer
        // is gone: it is not sent (the new buffer holds no computed block).
        clock_unset(x->x_clock);
        x->x_buffer = static_cast<t_atom *>(getbytes(sizeof(t_atom) * static_cast<size_t>(n)));
        // Without atoms the length stays 0, so the next build tries again.
        x->x_vector_length = x->x_buffer ? n : 0;
        // getbytes zero-fills, which is not a float atom: the atoms are typed
        // once here, and each block writes their values.
        for (int i = 0; i < x->x_vector_length; i++)
            x->x_buffer[i].a_type = A_FLOAT;
    }
    if (x->x_buffer)  // no atoms: no routine, and so no list
        vesk::add<pack_perform>(static_cast<const t_sample *>(in.vec), x, static_cast<t_int>(n));
}

static void pack_helper() {
    post("pack~\t:: outputs the signal-vectors as float-packages");
}

TESSEL_SETUP pack_tilde_setup() {
    pack_class = class_new(gensym("pack~"), (t_newmethod)pack_new, (t_method)pack_free, sizeof(t_pack),
                           vesk::signal_class_flags(), A_DEFFLOAT, A_NULL);
    vesk::signal_inlet(pack_class);
    vesk::dsp_method(pack_class, pack_dsp);
    vesk::help_method(pack_class, pack_helper);
    vesk_register("pack~");
}
