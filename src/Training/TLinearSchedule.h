#pragma once

namespace kartlo {

/// A training parameter (radius, learning rate) that moves linearly from `start` to `end`
/// over a run of steps.
struct TLinearSchedule {
  double start = 1.0;
  double end = 1.0;

  /// The value at step `step` of `steps` (0 <= step < steps): start + (end − start)·f with
  /// f = step / (steps − 1), evaluated in that order in double precision; the last step
  /// has exactly `end`, and a run of one step has `start`.
  double At(long long step, long long steps) const;
};

}  // namespace kartlo
