#include "dsp/Cpu.h"

#include "dsp/Simd.h"

namespace dsp {

bool wideLanesUsable() {
#if DSP_SIMD_WIDE && !defined(PALEKILN_GENERIC_KERNELS)
    // Checks the operating system saves the wide registers, too.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace dsp
