// The kernels for AVX2 (with FMA, BMI1/2 and F16C, which Highway's AVX2 unit assumes): a
// block of eight nodes is two vectors of four lanes.

#if defined(__x86_64__)

#include "hwy/detect_targets.h"
#undef HWY_TARGET
#define HWY_TARGET HWY_AVX2
#include "Search/Kernels-inl.h"

namespace kartlo::bestnode {

const TKernels kAvx2Kernels{&N_AVX2::ScanRows, &N_AVX2::BoundsRows, &N_AVX2::ScanColumns,
                               &N_AVX2::BoundsColumns};

}  // namespace kartlo::bestnode

#endif
