// The kernels in plain code, for every processor: Highway's one-lane unit, so that a block
// of eight nodes is eight sums of plain doubles.

// GCC's vectoriser would pack pairs of the eight lanes' terms into vectors and unpack
// them again for every add (measured: up to 1.6 times slower); plain code stays plain.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#endif

#include "hwy/detect_targets.h"
#undef HWY_TARGET
#define HWY_TARGET HWY_SCALAR
#include "Search/Kernels-inl.h"

namespace kartlo::bestnode {

const TKernels kScalarKernels{&N_SCALAR::ScanRows, &N_SCALAR::BoundsRows, &N_SCALAR::ScanColumns,
                               &N_SCALAR::BoundsColumns};

}  // namespace kartlo::bestnode
