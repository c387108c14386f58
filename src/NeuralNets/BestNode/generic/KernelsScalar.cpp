// The kernels in plain code, for every processor: Highway's one-lane unit, so that a block
// of eight nodes is eight sums of plain doubles.

#include "hwy/detect_targets.h"
#undef HWY_TARGET
#define HWY_TARGET HWY_SCALAR
#include "NeuralNets/BestNode/Kernels-inl.h"

namespace kartlo::bestnode {

const TKernels kScalarKernels{&N_SCALAR::ScanRows, &N_SCALAR::BoundsRows};

}  // namespace kartlo::bestnode
