// Host-free test of the processor check in signal/vesk.h: the routines for
// AVX2 and FMA are chosen only where the processor has both and the system
// saves the wide registers. No one machine has every combination, so the
// decision is checked on every combination of the bits it reads from cpuid
// and xgetbv; the reading itself runs on this machine's processor.
#include <gtest/gtest.h>

#include "../../signal/vesk.h"

#if VESK_VARIANTS
TEST(Processor, WideRoutinesOnlyWithEveryFeatureTheyNeed) {
    const unsigned needed[] = {bit_FMA, bit_OSXSAVE, bit_AVX};
    for (unsigned mask = 0; mask < 64; ++mask) {
        unsigned ecx = 0;
        for (int i = 0; i < 3; ++i)
            ecx |= (mask >> i & 1) ? needed[i] : 0;
        const unsigned ebx = (mask & 8) ? bit_AVX2 : 0;
        const unsigned xcr0 = ((mask & 16) ? 2u : 0u) | ((mask & 32) ? 4u : 0u);
        // other bits set around them change nothing
        EXPECT_EQ(vesk::wide_usable(ecx | 0x1, ebx | 0x100, xcr0 | 0x1), mask == 63) << "bits " << mask;
    }
    // this machine: the answer its processor gives, and TESSEL_CPU=base forcing the portable one
    const char *force = getenv("TESSEL_CPU");
    const bool base = force && !strcmp(force, "base");
    EXPECT_EQ(vesk::processor() == vesk::cpu::avx2, vesk::has_wide() && !base);
}
#else
TEST(Processor, WideRoutinesOnlyWithEveryFeatureTheyNeed) {
    GTEST_SKIP() << "one routine per kernel on this target";
}
#endif
