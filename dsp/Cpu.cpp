#include "dsp/Cpu.h"

#include <cstdlib>

#include "dsp/Simd.h"

namespace dsp {

bool wideLanesUsable() {
#if DSP_SIMD_WIDE
    const char* generic = std::getenv("PALEKILN_NO_AVX2");
    if (generic && *generic) return false;
    // Checks the operating system saves the wide registers, too.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace dsp
