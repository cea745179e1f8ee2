// Which clones of the hottest kernels this processor runs.
#pragma once

namespace dsp {

// Whether to take the AVX2 clones (x86-64): the processor and the operating
// system support AVX2. Always false in a build with PALEKILN_GENERIC_KERNELS,
// the generic path the clones must match bit for bit, which tests and
// benchmarks load as a plug-in of its own. Call it while preparing.
bool wideLanesUsable();

}  // namespace dsp
