// vesk: the frame shared by the signal-library modules.
//
// Each module includes this header once. It gives the library banner, the
// declarations every signal class makes at setup (signal inlet, "dsp" that no
// typed message can reach, "help") and a typed way to hand a perform routine
// to the host: a routine is written as an ordinary function of its words,
// e.g. sgn_perform(const t_sample *in, t_sample *out, t_int n), and
// vesk::add<sgn_perform>(in, out, n) registers it with dsp_add.
//
// Help texts: a first line that starts with "@" is posted with the format
// "%c" and the character code 64, as the library's help texts always have.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdlib.h>
#include <string.h>
#include <type_traits>
#include <utility>

#include "m_pd.h"
#include "tessel/export.h"
#if defined(_WIN32)
#include <windows.h>
#endif
#include "tessel/ieee.h"
#include "tessel/numeric.h"

#define VESK_VERSION "2.2.5.1wideset"
#define VESK_COMPILED "Aug  8 2013"

// The host exports its unrolled zeroing routine, but its header does not
// declare it.
extern "C" t_int *zero_perf8(t_int *w);

// The two banner lines, posted last by every setup entry. They go through
// verbose() at level 0, which newer hosts keep but mark deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
static inline void vesk_register(const char *name, const char *compiled = VESK_COMPILED) {
    verbose(0, "[%s] part of vesk-%s (compiled: %s)", name, VESK_VERSION, compiled);
    verbose(0, "\tcopyright (c) 2026 the tessel developers; BSD 3-clause licence");
}
#pragma GCC diagnostic pop

// --- routines for the processor that runs the patch ------------------------
// A perform routine registered through vesk::add is compiled twice on
// x86-64: for the processors every x86-64 has (SSE2), and for those with
// AVX2 and FMA (Intel from 2013, AMD from 2015), and "dsp" registers the one
// the processor running the patch can execute. Both give the same samples:
// the kernels are exact (no fused products, no reassociated sums), and the
// test suite compares them. TESSEL_CPU=base in the environment forces the
// first, for that comparison. On arm64 NEON is part of every processor, and
// there is one routine. A class whose routine gains nothing from the wider
// processor registers it with vesk::add_portable (bench/RESULTS.md gives the
// measurements).
#if defined(__x86_64__)
#include <cpuid.h>
#define VESK_VARIANTS 1
#define VESK_AVX2 __attribute__((target("avx2,fma")))
#else
#define VESK_VARIANTS 0
#endif

// A kernel: always inlined, so that each routine compiles it for its processor.
#define VESK_KERNEL inline __attribute__((always_inline))

namespace vesk {

enum class cpu : std::int32_t { base, avx2 };

#if VESK_VARIANTS
// The wide routines need AVX2 and FMA in the processor (cpuid leaves 1 and
// 7) and the system saving the wide registers (OSXSAVE, and XCR0's SSE and
// AVX state bits).
constexpr bool wide_usable(unsigned leaf1_ecx, unsigned leaf7_ebx, unsigned xcr0) {
    return (leaf1_ecx & bit_FMA) && (leaf1_ecx & bit_OSXSAVE) && (leaf1_ecx & bit_AVX) && (xcr0 & 6) == 6 &&
           (leaf7_ebx & bit_AVX2);
}

// Asks the processor itself rather than the compiler's runtime, which not
// every system's C library provides (macOS's has no __cpu_model): a module
// then needs nothing beyond the host and the C library on any x86-64 system.
inline bool has_wide() {
    unsigned a, b, c, d, leaf7_ebx = 0, xcr0 = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const unsigned leaf1_ecx = c;
    if (leaf1_ecx & bit_OSXSAVE) {  // xgetbv exists
        unsigned hi;
        __asm__("xgetbv" : "=a"(xcr0), "=d"(hi) : "c"(0));
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d))
        leaf7_ebx = b;
    return wide_usable(leaf1_ecx, leaf7_ebx, xcr0);
}
#endif

// Worked out at the first "dsp" and kept for the module's life (each class's
// own, also where one binary holds them all). The answer is the same whichever
// thread asks, so an atomic is all it takes for the DSP builds of two
// instances (an embedded host's threads) to share it.
static inline cpu processor() {
    static std::atomic<int> chosen{-1};
    int c = chosen.load(std::memory_order_relaxed);
    if (c < 0) {
        c = 0;
#if VESK_VARIANTS
        const char *force = getenv("TESSEL_CPU");
        if (!(force && !strcmp(force, "base")))
            c = has_wide();
#endif
        chosen.store(c, std::memory_order_relaxed);
    }
    return static_cast<cpu>(c);
}

// Inlet 1 becomes a signal inlet through a "signal" method bound to nullfn,
// not the host's CLASS_MAINSIGNALIN: the inlet then keeps no float field,
// and a float sent there reaches the class's float method (z~'s delay,
// swap~'s switch) instead of becoming a constant signal.
inline void signal_inlet(t_class *c) {
    class_addmethod(c, (t_method)nullfn, gensym("signal"), A_NULL);
}

// "dsp" is registered with A_CANT: only the host's DSP build can call it.
template <class T>
inline void dsp_method(t_class *c, void (*fn)(T *, t_signal **)) {
    class_addmethod(c, (t_method)fn, gensym("dsp"), A_CANT, A_NULL);
}

inline void help_method(t_class *c, void (*fn)()) {
    class_addmethod(c, (t_method)fn, gensym("help"), A_NULL);
}

// --- the host's optional entries ---------------------------------------------
// An entry that not every host exports is looked up, not linked to, so that
// the module still loads in a host without it. On ELF targets the lookup is a
// weak declaration (null where the host lacks the entry); a Windows DLL has no
// weak imports, so there the module that holds the host's own functions
// (pd.dll, found from the address of class_new) is asked for it.
#if defined(_WIN32)
inline void *host_entry(const char *name) {
    HMODULE host = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&class_new), &host))
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(host, name));
}
#define VESK_HOST_ENTRY(type, name) reinterpret_cast<type>(vesk::host_entry(#name))
#else
#define VESK_HOST_ENTRY(type, name) static_cast<type>(name)
#endif

// --- multichannel signals ----------------------------------------------------
// From Pd 0.54 on a connection can carry a signal of several channels, one
// block after another in one buffer. A class that says it takes them
// (CLASS_MULTICHANNEL) finds its input's channel count in the signal and sets
// each outlet's count with signal_setmultiout, which then makes the outlet's
// signal. A host before 0.54 has neither, and its t_signal holds another field
// where the count is: the flag is passed, and the count read, only where the
// host has signal_setmultiout.
#if !defined(_WIN32)
extern "C" void signal_setmultiout(t_signal **sig, int nchans) __attribute__((weak));
#endif

// The first fields of a 0.54 t_signal, for headers of older hosts.
struct signal54 {
    int s_length;
    t_sample *s_vec;
    t_float s_sr;
    int s_nchans;
};

#if PD_MINOR_VERSION >= 54
static_assert(offsetof(t_signal, s_nchans) == offsetof(signal54, s_nchans));
#endif

using multiout_fn = void (*)(t_signal **, int);

inline multiout_fn multiout() {
    return VESK_HOST_ENTRY(multiout_fn, signal_setmultiout);
}

// The flags of a class with a signal inlet.
inline int signal_class_flags() {
    return multiout() ? 0x10 : 0;  // CLASS_MULTICHANNEL
}

// A block of zeros the object owns, made in "dsp" when needed.
struct silence {
    t_sample *vec;
    t_int size;  // samples
    t_sample *get(t_int n) {
        if (size < n) {  // a new block: getbytes zeroes it
            auto *p = static_cast<t_sample *>(getbytes(static_cast<std::size_t>(n) * sizeof(t_sample)));
            if (!p)
                return nullptr;
            release();
            vec = p, size = n;
        }
        return vec;
    }
    void release() {
        if (vec)
            freebytes(vec, static_cast<std::size_t>(size) * sizeof(t_sample));
        vec = nullptr, size = 0;
    }
};

// What a class's "dsp" reads at its signal inlet: `chans` channels of n
// samples, one after another from vec. A zero-channel input (0.54 to 0.56
// can connect one; it carries no samples) reads as one silent channel, from
// the object's block of zeros; vec is null only when that block cannot be
// had.
struct input {
    t_sample *vec;
    int chans;
    t_int n;
};

inline input inlet(t_signal *s, silence &zeros) {
    input in = {s->s_vec, 1, static_cast<t_int>(s->s_n)};
    if (multiout()) {
        int c;
        memcpy(&c, reinterpret_cast<const char *>(s) + offsetof(signal54, s_nchans), sizeof c);
        if (c > 1)
            in.chans = c;
        else if (c < 1)
            in.vec = zeros.get(in.n);
    }
    return in;
}

// Makes the outlet signal *out one of `chans` channels (at least 1) and
// returns its samples. An older host has made it already, of one channel.
inline t_sample *outlet(t_signal **out, int chans) {
    if (multiout_fn set = multiout())
        set(out, chans < 1 ? 1 : chans);
    return (*out)->s_vec;
}

// Outlets of one silent channel each, for a "dsp" that cannot run.
inline void silent_outlets(t_signal **out, int count, t_int n) {
    for (int i = 0; i < count; i++)
        dsp_add_zero(outlet(out + i, 1), static_cast<int>(n));
}

// The "dsp" of a class with one signal inlet and `outs` signal outlets of as
// many channels as its input: reads the input, makes the outlets (sp[1] on)
// and returns the input. When its vec is null the outlets are made silent,
// and the class registers nothing.
inline input signals(t_signal **sp, int outs, silence &zeros) {
    input in = inlet(sp[0], zeros);
    if (!in.vec)
        silent_outlets(sp + 1, outs, in.n);
    else
        for (int i = 1; i <= outs; i++)
            outlet(sp + i, in.chans);
    return in;
}

// --- perform routines ------------------------------------------------------

template <class T>
inline T from_word(t_int w) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(w);
    else
        return static_cast<T>(w);
}

template <class T>
inline t_int to_word(T v) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<t_int>(v);
    else
        return static_cast<t_int>(v);
}

template <class F>
struct routine;
template <class... A>
struct routine<void (*)(A...)> {
    static constexpr int words = sizeof...(A);
    template <auto Fn, std::size_t... I>
    VESK_KERNEL static void call(t_int *w, std::index_sequence<I...>) {
        Fn(from_word<A>(w[I + 1])...);
    }
    // The entry the host calls: unpacks the words, returns the next entry.
    template <auto Fn>
    static t_int *perform(t_int *w) {
        call<Fn>(w, std::make_index_sequence<words>{});
        return w + words + 1;
    }
#if VESK_VARIANTS
    template <auto Fn>
    VESK_AVX2 static t_int *perform_avx2(t_int *w) {
        call<Fn>(w, std::make_index_sequence<words>{});
        return w + words + 1;
    }
#endif
};

// Registers Base, or on a processor with AVX2 and FMA Wide (the same kernel
// in the form that vectorises there), compiled for it. Both take the same
// words; the arguments become the words, in order.
template <auto Base, auto Wide, class... Args>
inline void add_pair(Args... args) {
    static_assert(std::is_same_v<decltype(Base), decltype(Wide)>);
    using R = routine<decltype(Base)>;
#if VESK_VARIANTS
    if (processor() == cpu::avx2) {
        dsp_add(R::template perform_avx2<Wide>, R::words, to_word(args)...);
        return;
    }
#endif
    dsp_add(R::template perform<Base>, R::words, to_word(args)...);
}

// Registers Fn, compiled for the processor that runs the patch.
template <auto Fn, class... Args>
inline void add(Args... args) {
    add_pair<Fn, Fn>(args...);
}

// Registers Fn, the same routine for every processor.
template <auto Fn, class... Args>
inline void add_portable(Args... args) {
    using R = routine<decltype(Fn)>;
    dsp_add(R::template perform<Fn>, R::words, to_word(args)...);
}

// A routine written on the raw words (entry 0 is the routine, entries 1 to k
// the words given here, in order; it returns the address of entry k + 1).
// For routines that hand part of their own argument array to one of the
// host's block routines, such as zero_perform.
template <class... Args>
inline void add_raw(t_perfroutine fn, Args... args) {
    dsp_add(fn, static_cast<int>(sizeof...(Args)), to_word(args)...);
}

// Registers the unrolled raw routine when the block length is a multiple of
// 8, the plain one otherwise.
template <class... Args>
inline void add_raw_choice(int n, t_perfroutine plain, t_perfroutine unrolled, Args... args) {
    add_raw((n & 7) == 0 ? unrolled : plain, args...);
}

// Copies a block; nothing to do when the host gave the output the input's
// own buffer (a third of the cost of copying the block onto itself).
inline void pass(const t_sample *in, t_sample *out, t_int n) {
    if (in != out)
        __builtin_memmove(out, in, static_cast<std::size_t>(n) * sizeof(t_sample));
}

// --- per-sample maps ---------------------------------------------------------
// out[i] = f(in[i]) for a block. Each input sample is read before the output at
// its index is written, so in and out may be the same buffer.
template <class F>
VESK_KERNEL void map(const t_sample *in, t_sample *out, t_int n, F f) {
    for (t_int i = 0; i < n; i++) {
        t_sample x = in[i];
        out[i] = f(x);
    }
}

// Turns a[0..size) in place so that slot `by` becomes slot 0 (three
// reversals; no scratch buffer).
inline void rotate(t_sample *a, t_int size, t_int by) {
    auto reverse = [a](t_int lo, t_int hi) {
        for (hi--; lo < hi; lo++, hi--) {
            t_sample t = a[lo];
            a[lo] = a[hi];
            a[hi] = t;
        }
    };
    reverse(0, by);
    reverse(by, size);
    reverse(0, size);
}

// The sign of a sample (1, -1, or +0 for zeros and NaN), from its bits.
inline t_sample sign(t_sample x) {
    return tessel::sign(x);
}

}  // namespace vesk
