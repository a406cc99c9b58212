/* The example of the README for programs that embed Pd: an instance, the
 * whole library, a patch, one block processed. Built with libpd.a given
 * before libtessel.a (the test program, tessel_runner, has them the other
 * way round); tests/test_embedded.py runs it with example.pd's folder.
 *
 * The patch: [adc~] -> [sgn~] -> [dac~] left, [adc~] -> [tessel/z~ 1] -> [dac~] right. */
#include <stdio.h>

#include "z_libpd.h"
#include "tessel.h"

static void print(const char *text) {
    fputs(text, stdout);
}

int main(int argc, char **argv) {
    float in[64], out[128];
    int i;
    if (argc != 2)
        return 2;
    libpd_set_printhook(print);
    libpd_init();
    tessel_setup();                              /* once per process */
    libpd_set_instance(libpd_new_instance());    /* with several instances (PDINSTANCE) */
    libpd_init_audio(1, 2, 44100);
    if (!libpd_openfile("example.pd", argv[1]))
        return 1;
    libpd_start_message(1);
    libpd_add_float(1);
    libpd_finish_message("pd", "dsp");
    for (i = 0; i < 64; i++)
        in[i] = (float)(i % 3) - 1;              /* -1 0 1 -1 0 1 ... */
    in[1] = 0.25f;
    libpd_process_float(1, in, out);             /* one block of 64 samples */
    for (i = 0; i < 4; i++)
        printf("%g %g\n", out[2 * i], out[2 * i + 1]);
    return 0;
}
