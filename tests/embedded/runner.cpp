// tessel_runner: the host of the libpd configurations. A program that embeds
// Pd as apps and audio plug-ins do: libpd, the whole library (libtessel.a,
// tessel_setup()) and the test instrument linked in statically. It takes the
// place of `pd -batch` for the test harness, with the options the harness
// gives:
//   -version            prints the version of the Pd it embeds
//   -path DIR           adds DIR to the search path (abstractions, help files)
//   -lib NAME           the instrument and tessel are linked in: accepted;
//                       anything else is refused (no module is loaded)
//   -r RATE             the sample rate
//   -sleepgrain MS      the host's sleep grain, which the program keeps
//   -open FILE          opens the patch (once per instance)
//   -send MESSAGES      sent once the patches are open
//   -setup-console      also prints what the program's set-up posted
//                       (tessel_setup's banners), before anything else
// and ignores -nogui -noaudio -nomidi -batch -noprefs -stderr -nrt. DSP and
// clocks run in logical time, one block of 64 samples after another, as
// fast as they can, until the patch sends "pd quit"; the console goes to
// stderr, as with `pd -stderr`.
//
// Built against a libpd with several instances (PDINSTANCE), it runs each
// patch in two instances, each on a thread of its own, at once: each thread
// opens its instance's patch, one instance after the other (below, run),
// then both run together. Each
// instance's console (Pd's own and the instrument's lines) and standard
// output (what [stdout] writes) are kept apart; the first instance's are
// printed as they come, and the second's must be the same, byte for byte: a
// difference is printed as an error once both have quit. "pd quit" ends an
// instance, not the program: what the instance would print after it, had
// the host exited, is dropped.
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

extern "C" {
#include "z_libpd.h"
#include "m_imp.h"
#include "g_canvas.h"
#include "s_stuff.h"
}
#include "tessel.h"

extern "C" void tessel_instrument_setup();

void set_opening(bool on);

namespace {

#ifdef PDINSTANCE
constexpr int instances = 2;
#else
constexpr int instances = 1;
#endif

struct Instance {
    t_pdinstance *pd = nullptr;
    pthread_t thread;
    char *console = nullptr, *output = nullptr;  // what was captured
    size_t console_size = 0, output_size = 0;
    FILE *captured = nullptr, *output_stream = nullptr;
    FILE *console_stream = nullptr;  // the first's: stderr and captured; the second's: captured
    bool quit = false;
};

Instance runs[instances];
std::string setup_console;
bool in_setup = true;
int sample_rate = 44100;
std::vector<std::string> paths, opens, sends;

FILE *devnull;  // where an instance's lines go once it has quit

Instance *current() {
    for (auto &r : runs)
        if (r.pd && r.pd == libpd_this_instance())
            return &r;
    return nullptr;
}

void print_hook(const char *s) {
    Instance *r = current();
    if (in_setup || !r)
        setup_console += s;
    else if (r->quit)
        return;
    else if (r->console_stream)
        fputs(s, r->console_stream);
    else
        fputs(s, stderr);
}

// "pd quit": the host exits at once. With one instance so does the program;
// with two, the instance stops (the rest of its block runs, unseen).
void runner_quit(void *) {
    if (instances == 1) {
        fflush(stdout);
        exit(0);
    }
    if (Instance *r = current())
        r->quit = true;
}

// "pd dsp" with two instances: each instance's DSP starts and stops alone.
// libpd's own method also switches the host's audio device, whose settings
// are one for the whole process: two instances switching it at once race on
// them. A program that embeds Pd drives the audio itself, and has no device
// to switch.
void runner_dsp(void *, t_symbol *, int argc, t_atom *argv) {
    if (!argc)
        post("dsp state %d", THISGUI->i_dspstate);
    else if (atom_getfloatarg(0, argc, argv) != 0 && !THISGUI->i_dspstate)
        canvas_resume_dsp(1);
    else if (atom_getfloatarg(0, argc, argv) == 0 && THISGUI->i_dspstate)
        canvas_suspend_dsp();
}

// The first instance's console is printed as it comes (its order among the
// lines of its standard output kept) and captured.
ssize_t tee_write(void *cookie, const char *data, size_t size) {
    fwrite(data, 1, size, stderr);
    fwrite(data, 1, size, static_cast<Instance *>(cookie)->captured);
    return static_cast<ssize_t>(size);
}

void post_error(const std::string &file) {
    print_hook(("error: " + file + ": can't open\n").c_str());
}

void eval(const std::string &text) {
    t_binbuf *b = binbuf_new();
    binbuf_text(b, text.c_str(), text.size());
    binbuf_eval(b, nullptr, 0, nullptr);
    binbuf_free(b);
}

// Opening a patch makes its objects, and libpd 0.53 lets another instance
// in while it does: when a box names a class that is not loaded yet (an
// abstraction), the host's new_anything lets go of the global lock and takes
// it again, and then holds only a shared one to the end of the file. Another
// instance opening a patch, or making an object, in that gap shares the
// process-wide stack of canvases with it (connections made in the other's
// patch, seen under ThreadSanitizer's timing). So the instances open their
// patches one at a time, and none runs before all have opened.
pthread_mutex_t opening_turn = PTHREAD_MUTEX_INITIALIZER;
pthread_barrier_t all_opened;

void *run(void *arg) {
    Instance *r = static_cast<Instance *>(arg);
    libpd_set_instance(r->pd);
    pthread_mutex_lock(&opening_turn);
    for (const auto &p : paths)
        libpd_add_to_search_path(p.c_str());
    for (const auto &f : opens) {
        std::string dir = ".", base = f;
        if (size_t slash = f.rfind('/'); slash != std::string::npos)
            dir = slash ? f.substr(0, slash) : "/", base = f.substr(slash + 1);
        set_opening(true);
        void *patch = libpd_openfile(base.c_str(), dir.c_str());
        set_opening(false);
        if (!patch)
            post_error(f);
    }
    pthread_mutex_unlock(&opening_turn);
    if (instances > 1)
        pthread_barrier_wait(&all_opened);
    for (const auto &s : sends) {
        sys_lock();
        eval(s);
        sys_unlock();
    }
    while (!r->quit)
        libpd_process_float(1, nullptr, nullptr);
    return nullptr;
}

}  // namespace

// The instrument's lines: the instance's console stream.
extern "C" FILE *runner_out() {
    Instance *r = current();
    if (!r || !r->console_stream)
        return stderr;
    return r->quit ? devnull : r->console_stream;
}

// What an instance's [stdout] writes goes to the program's standard output
// from the first instance, and is kept from both to compare: where there are
// two, the program is linked with --wrap=printf,--wrap=puts,--wrap=fflush,
// which sends the library's calls (and libpd's [stdout]'s) here.

#ifdef PDINSTANCE
// libpd 0.53 keeps the stack of canvases that objects are being made in (the
// host's pd_pushsym and pd_popsym, and the last canvas popped, which loadbang
// goes to) once for the whole process: two instances making objects at once
// (a "clear" or an "obj" message at run time) corrupt it. The program is
// linked with --wrap=pd_pushsym,--wrap=pd_popsym, which hold the host's global
// lock from the outermost push to its pop: one instance at a time makes
// objects. Opening needs none of it: no other instance runs then (run).
static thread_local int making;
static thread_local bool opening;  // in libpd_openfile
extern "C" void __real_pd_pushsym(t_pd *x);
extern "C" void __real_pd_popsym(t_pd *x);
extern "C" void __wrap_pd_pushsym(t_pd *x) {
    if (!opening && !making++)
        pd_globallock();
    __real_pd_pushsym(x);
}
extern "C" void __wrap_pd_popsym(t_pd *x) {
    __real_pd_popsym(x);
    if (!opening && !--making)
        pd_globalunlock();
}
void set_opening(bool on) {
    opening = on;
}

extern "C" int __real_printf(const char *, ...);
extern "C" int __real_fflush(FILE *);
extern "C" int __wrap_printf(const char *format, ...) {
    va_list ap, again;
    va_start(ap, format);
    int n = 0;
    Instance *r = current();
    if (!r) {
        n = vprintf(format, ap);
    } else if (!r->quit) {
        if (r == runs) {
            va_copy(again, ap);
            n = vprintf(format, again);
            va_end(again);
        }
        n = vfprintf(r->output_stream, format, ap);
    }
    va_end(ap);
    return n;
}
extern "C" int __wrap_puts(const char *s) {  // what printf("%s\n", ...) is compiled to
    return __wrap_printf("%s\n", s);
}
extern "C" int __wrap_fflush(FILE *f) {
    Instance *r = current();
    if (f != stdout || !r || r == runs)
        return __real_fflush(f);
    return 0;
}
#else
void set_opening(bool) {
}
#endif

int main(int argc, char **argv) {
    bool show_setup = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "-version") {
            printf("Pd-%d.%d.%d (libpd, %s, tessel_runner)\n", PD_MAJOR_VERSION, PD_MINOR_VERSION,
                   PD_BUGFIX_VERSION, instances > 1 ? "two instances on two threads" : "one instance");
            return 0;
        } else if (a == "-path" && more) {
            paths.push_back(argv[++i]);
        } else if (a == "-lib" && more) {
            std::string lib = argv[++i];
            std::string base = lib.substr(lib.rfind('/') == std::string::npos ? 0 : lib.rfind('/') + 1);
            if (base != "tessel_instrument" && base != "tessel") {
                fprintf(stderr, "error: %s: the program loads no library (its classes are linked in)\n", lib.c_str());
                return 2;
            }
        } else if (a == "-r" && more) {
            sample_rate = atoi(argv[++i]);
        } else if (a == "-sleepgrain" && more) {
            sys_sleepgrain = static_cast<int>(1000 * atof(argv[++i]));
        } else if (a == "-open" && more) {
            opens.push_back(argv[++i]);
        } else if (a == "-send" && more) {
            sends.push_back(argv[++i]);
        } else if (a == "-setup-console") {
            show_setup = true;
        } else if (a == "-nogui" || a == "-noaudio" || a == "-nomidi" || a == "-batch" || a == "-noprefs" ||
                   a == "-stderr" || a == "-nrt") {
        } else {
            fprintf(stderr, "error: tessel_runner: unknown option %s\n", a.c_str());
            return 2;
        }
    }

    devnull = fopen("/dev/null", "w");
    libpd_set_printhook(print_hook);
    libpd_init();
    tessel_setup();
    tessel_setup();  // does nothing (test_embedded checks the banners)
    tessel_instrument_setup();
    // "pd quit" ends an instance (runner_quit), as the host's own ends the host
    class_addmethod(glob_pdobject, (t_method)runner_quit, gensym("quit"), A_NULL);
    if (instances > 1)
        class_addmethod(glob_pdobject, (t_method)runner_dsp, gensym("dsp"), A_GIMME, A_NULL);
    if (show_setup)
        fputs(setup_console.c_str(), stderr);

    for (auto &r : runs) {
        r.pd = instances > 1 ? libpd_new_instance() : libpd_this_instance();
        libpd_set_instance(r.pd);
        libpd_init_audio(0, 0, sample_rate);
        if (instances > 1) {
            r.captured = open_memstream(&r.console, &r.console_size);
            r.console_stream = r.captured;
            if (&r == runs) {
                cookie_io_functions_t tee = {nullptr, tee_write, nullptr, nullptr};
                r.console_stream = fopencookie(&r, "w", tee);
                setvbuf(r.console_stream, nullptr, _IONBF, 0);
            }
            r.output_stream = open_memstream(&r.output, &r.output_size);
        }
    }
    in_setup = false;
    if (instances == 1) {
        run(runs);
        return 0;
    }
    pthread_barrier_init(&all_opened, nullptr, instances);
    for (auto &r : runs)
        pthread_create(&r.thread, nullptr, run, &r);
    for (auto &r : runs)
        pthread_join(r.thread, nullptr);
    for (auto &r : runs)
        fclose(r.console_stream), fclose(r.output_stream);
    fclose(runs[0].captured);
    fflush(stdout);
    int status = 0;
    if (runs[0].console_size != runs[1].console_size || memcmp(runs[0].console, runs[1].console, runs[0].console_size)) {
        fprintf(stderr, "error: tessel_runner: the second instance's console differs:\n");
        fwrite(runs[1].console, 1, runs[1].console_size, stderr);
        status = 3;
    }
    if (runs[0].output_size != runs[1].output_size || memcmp(runs[0].output, runs[1].output, runs[0].output_size)) {
        fprintf(stderr, "error: tessel_runner: the second instance's standard output differs:\n");
        fwrite(runs[1].output, 1, runs[1].output_size, stderr);
        status = 3;
    }
    return status;
}
