/* tessel: the whole library for a program that embeds Pd (libpd).
 *
 * Link libtessel.a (built with the same PDINSTANCE setting and float size as
 * the libpd it goes with), then, once libpd_init() has run:
 *
 *     tessel_setup();
 *
 * registers every class of the library, each under its own name and as
 * [tessel/NAME], in every Pd instance of the process, those made later
 * included. A second call does nothing. Where the host has a class of a name
 * already (libpd's own [stdout]), that class stays and tessel's is reached as
 * [tessel/NAME] alone. Call it from one thread, before the audio threads
 * start. The host loads the same entry from the tessel module of the
 * library's folder with `pd -lib tessel` or [declare -lib tessel]. */
#ifndef TESSEL_H
#define TESSEL_H

#ifdef __cplusplus
extern "C" {
#endif

void tessel_setup(void);

#ifdef __cplusplus
}
#endif

#endif
