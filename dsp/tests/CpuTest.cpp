// The choice between the AVX2 clones and the generic kernels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dsp/Cpu.h"

namespace {

// The setting CI uses to run the comparisons on the generic path must take
// effect, or that run would only repeat the other.
TEST(WideLanes, TheSettingForcesTheGenericPathAndOnlyItDoes) {
    const char* was = std::getenv("PALEKILN_NO_AVX2");
    const std::string saved = was ? was : "";
    ::setenv("PALEKILN_NO_AVX2", "1", 1);
    EXPECT_FALSE(dsp::wideLanesUsable());
    ::setenv("PALEKILN_NO_AVX2", "", 1);
    const bool empty = dsp::wideLanesUsable();
    ::unsetenv("PALEKILN_NO_AVX2");
    const bool unset = dsp::wideLanesUsable();
    EXPECT_EQ(empty, unset);
#if defined(__x86_64__)
    __builtin_cpu_init();
    EXPECT_EQ(unset, __builtin_cpu_supports("avx2") != 0);
#else
    EXPECT_FALSE(unset);
#endif
    if (was) ::setenv("PALEKILN_NO_AVX2", saved.c_str(), 1);
}

}  // namespace
