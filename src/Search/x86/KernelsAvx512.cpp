// The kernels for AVX-512 (F, VL, DQ and BW): a block of eight nodes is one vector.

#if defined(__x86_64__)

#include "hwy/detect_targets.h"
#undef HWY_TARGET
#define HWY_TARGET HWY_AVX3
#include "Search/Kernels-inl.h"

namespace kartlo::bestnode {

const TKernels kAvx512Kernels{&N_AVX3::ScanRows, &N_AVX3::BoundsRows, &N_AVX3::ScanColumns,
                               &N_AVX3::BoundsColumns};

}  // namespace kartlo::bestnode

#endif
