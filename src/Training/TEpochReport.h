#pragma once

#include <functional>

#include "../KQmessage/TException.h"

namespace kartlo {

/// What training tells about one finished epoch.
struct TEpochReport {
  int epoch = 0;  ///< from 1
  int epochs = 0;
  /// The neighbourhood radius of the epoch (online: at its last step).
  double radius = 0.0;
  /// Online: the learning rate at the epoch's last step; batch: 0.
  double rate = 0.0;
  /// Whether the errors below were measured (TTrainingObserver::measure).
  bool measured = false;
  /// The mean squared quantisation error of the map after the epoch: the mean, over the
  /// rows that have a best node, of the squared distance to it.
  double quantisationError = 0.0;
  /// Whether the topographic error was measured (TTrainingObserver::topographic).
  bool topographic = false;
  /// The share of those rows whose second-best node is not a grid neighbour of the best.
  double topographicError = 0.0;
  /// Rows without a best node (every value missing, or every distance overflowing).
  long long unplaced = 0;
  /// Wall-clock seconds the epoch's training took.
  double seconds = 0.0;
  /// Wall-clock seconds spent measuring the map after it, apart from `seconds` (batch
  /// training without the topographic error measures in the next epoch's pass, at no cost
  /// of its own, and in a pass of its own after the last epoch).
  double measureSeconds = 0.0;
  /// Of those, the seconds batch training spent combining the sums of its threads and
  /// processes (TBatchTrainer::CombineSeconds).
  double combineSeconds = 0.0;
  /// Of those, the seconds batch training waited for other processes to search their rows
  /// (TBatchTrainer::WaitSeconds).
  double waitSeconds = 0.0;
};

/// Who follows training: measurements asked for, a report after every epoch, progress.
struct TTrainingObserver {
  /// Measure the quantisation error after every epoch (batch training finds it in the next
  /// epoch's pass, and makes one more pass after the last).
  bool measure = false;
  /// Also the topographic error (a search for every row's second-best node, TBestTwoSearch).
  bool topographic = false;
  std::function<void(const TEpochReport&)> epochDone;
  /// The share of the training done so far, from 0 to 1, and the epoch under way (from 1).
  std::function<void(double, int)> progress;
};

/// Training refuses rows of which none has a best node in its first epoch (every row
/// without a value, or with values too large to measure): a map made of none of them.
class TNoRowPlaced : public TException {
 public:
  TNoRowPlaced()
      : TException("every row was left out: no value, or values too large to measure",
                   "Bad Parameter", "TMapTrainer::Train") {}
};

}  // namespace kartlo
