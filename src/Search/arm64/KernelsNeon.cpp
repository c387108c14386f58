// The kernels for ARM64's NEON (Advanced SIMD), which every ARM64 processor has: a block
// of eight nodes is four vectors of two lanes.

#if defined(__aarch64__)

#include "hwy/detect_targets.h"
#undef HWY_TARGET
#define HWY_TARGET HWY_NEON
#include "Search/Kernels-inl.h"

namespace kartlo::bestnode {

const TKernels kNeonKernels{&N_NEON::ScanRows, &N_NEON::BoundsRows, &N_NEON::ScanColumns,
                               &N_NEON::BoundsColumns};

}  // namespace kartlo::bestnode

#endif
