/*
 * Evaluates the schedule, settling runs of at most one step and the final step before
 * interpolating.
 */
#include "TLinearSchedule.h"

namespace kartlo {

double TLinearSchedule::At(long long step, long long steps) const {
  if (steps <= 1) return start;
  if (step >= steps - 1) return end;
  const double f = static_cast<double>(step) / static_cast<double>(steps - 1);
  return start + (end - start) * f;
}

}  // namespace kartlo
