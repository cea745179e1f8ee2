// The choice between the AVX2 clones and the generic kernels.
#include <gtest/gtest.h>

#include "dsp/Cpu.h"

namespace {

// The comparisons rerun on the generic build only mean something if the
// shipped build takes the clones wherever it can.
TEST(WideLanes, TakenWhereverTheProcessorHasAvx2) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    EXPECT_EQ(dsp::wideLanesUsable(), __builtin_cpu_supports("avx2") != 0);
#else
    EXPECT_FALSE(dsp::wideLanesUsable());
#endif
}

}  // namespace
