// Which clones of the hottest kernels this processor runs.
#pragma once

namespace dsp {

// Whether to take the AVX2 clones (x86-64): the processor and the operating
// system support AVX2, and PALEKILN_NO_AVX2 is not set (to anything but an
// empty string), which forces the generic path the clones must match bit for
// bit. Reads the environment: call it while preparing, never while processing.
bool wideLanesUsable();

}  // namespace dsp
