// tessel_setup: every class of the library at once (tessel.h). The list of
// classes is the build's own (tessel_classes.h, written by CMake from the one
// list that declares them).
#include <atomic>
#include <cstdio>

#include "m_pd.h"
#include "tessel.h"
#include "tessel/export.h"

#define TESSEL_CLASS(entry, name) extern "C" void entry##_setup();
#include "tessel_classes.h"
#undef TESSEL_CLASS

static const struct {
    void (*setup)();
    const char *name;
} tessel_classes[] = {
#define TESSEL_CLASS(entry, name) {entry##_setup, name},
#include "tessel_classes.h"
#undef TESSEL_CLASS
};

// [tessel/NAME]: makes what [NAME] makes. A host that loads the per-class
// modules gets that name from the library's folder; here it is registered,
// so that such a box never loads a module for a class already registered.
static void *tessel_prefixed_new(t_symbol *s, int argc, t_atom *argv) {
    pd_this->pd_newest = nullptr;
    pd_typedmess(&pd_objectmaker, gensym(s->s_name + sizeof("tessel/") - 1), argc, argv);
    return pd_newest();
}

TESSEL_EXPORT void tessel_setup(void) {
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;
    char prefixed[MAXPDSTRING];
    for (const auto &c : tessel_classes) {
        c.setup();
        snprintf(prefixed, sizeof(prefixed), "tessel/%s", c.name);
        if (!zgetfn(&pd_objectmaker, gensym(prefixed)))
            class_addcreator((t_newmethod)tessel_prefixed_new, gensym(prefixed), A_GIMME, A_NULL);
    }
}
