#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace kartlo {

/// The hand-over between the two stages of a TBlockPipeline, for blocks known by their slot
/// (0 to depth - 1).
class TBlockHandOver {
 public:
  explicit TBlockHandOver(std::size_t depth);
  TBlockHandOver(const TBlockHandOver&) = delete;
  TBlockHandOver& operator=(const TBlockHandOver&) = delete;

  /// See TBlockPipeline::Run, with slots for blocks.
  void Run(bool threaded, const std::function<bool(std::size_t)>& produce,
           const std::function<void(std::size_t)>& consume);
  /// Whether the last Run produced on a thread of its own.
  bool Threaded() const { return threaded_; }
  /// The blocks produced and not yet consumed, the one being consumed included.
  std::size_t InHand();

 private:
  void RunInline(const std::function<bool(std::size_t)>& produce,
                 const std::function<void(std::size_t)>& consume);
  void Produce(const std::function<bool(std::size_t)>& produce);
  void Cancel();

  const std::size_t depth_;
  bool threaded_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  /// Blocks produced and consumed so far; consumed_ <= produced_ <= consumed_ + depth_.
  std::size_t produced_ = 0;
  std::size_t consumed_ = 0;
  bool finished_ = false;   ///< the producer has stopped: no more blocks
  bool cancelled_ = false;  ///< the consumer has stopped: produce no more
  std::exception_ptr failure_;  ///< what stopped the producer, if it failed
};

/// Two stages over a sequence of blocks, each block produced and then consumed, in order:
/// while the calling thread consumes one block, a thread of its own produces the next ones,
/// at most `depth` blocks being in hand at once (the one filled, those waiting, the one
/// consumed), so memory stays flat however many blocks pass. Without a thread (asked for, or
/// when none can be started) each block is produced and consumed in turn on the calling
/// thread, with exactly the same outcome: the blocks reach consume in the same order with the
/// same content, and failures come out as in the run without a thread. A failure of produce
/// for block n is raised once blocks 0 to n - 1 have been consumed; a failure of consume for
/// block n is raised once the producer has stopped (it finishes the block it is filling),
/// and what the producer did or met after block n is dropped.
template <class Block>
class TBlockPipeline {
 public:
  TBlockPipeline(std::size_t depth, bool threaded)
      : blocks_(depth < 1 ? 1 : depth), handOver_(blocks_.size()), threaded_(threaded) {}

  /// Calls produce on block after block until it returns false (that block is not
  /// consumed), and consume on every block produce filled. A block is handed to produce
  /// again only once consume is done with it, as it was left: produce empties what it needs.
  void Run(const std::function<bool(Block&)>& produce,
           const std::function<void(Block&)>& consume) {
    handOver_.Run(
        threaded_ && blocks_.size() > 1, [&](std::size_t slot) { return produce(blocks_[slot]); },
        [&](std::size_t slot) { consume(blocks_[slot]); });
  }
  /// Whether the last Run produced on a thread of its own.
  bool Threaded() const { return handOver_.Threaded(); }
  /// The blocks produced and not yet consumed, the one being consumed included; produce may
  /// ask, to share work that either stage could do (with more than one, consume is behind).
  std::size_t InHand() { return handOver_.InHand(); }

 private:
  std::vector<Block> blocks_;
  TBlockHandOver handOver_;
  bool threaded_;
};

}  // namespace kartlo
