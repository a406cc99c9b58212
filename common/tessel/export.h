// export: how a module marks the symbols the host looks up in it.
//
// Setup entries (and nothing else) are exported. On ELF targets every other
// symbol is hidden (the modules are built with hidden visibility); on
// Windows a DLL that marks any symbol dllexport exports those alone, and
// the host finds them with GetProcAddress.
#pragma once

#if defined(_WIN32)
#define TESSEL_EXPORT extern "C" __declspec(dllexport)
#else
#define TESSEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// A setup entry: extern "C" void NAME_setup(), exported. Built into the whole
// library (TESSEL_LIBRARY: the one module that holds every class, or the
// static library for embedded hosts) a class's entry is internal to it, and
// tessel_setup (tessel.h) alone is exported.
#if !defined(TESSEL_LIBRARY)
#define TESSEL_SETUP TESSEL_EXPORT void
#elif defined(_WIN32)
#define TESSEL_SETUP extern "C" void
#else
#define TESSEL_SETUP extern "C" __attribute__((visibility("hidden"))) void
#endif
