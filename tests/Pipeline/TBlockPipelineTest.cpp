// The two-stage pipeline against the run without a thread: the same blocks in the same order,
// never more blocks in hand than asked, and failures of either stage coming out where the
// run without a thread has them.

#include "Pipeline/TBlockPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kartlo {
namespace {

/// A block: the number it was produced as, and a payload that grows with it.
struct Block {
  int number = -1;
  std::vector<int> payload;
};

/// What a run did: the blocks consumed, in order, and the failure it ended with.
struct Outcome {
  std::vector<int> consumed;
  std::string failure;
  int mostInHand = 0;
  bool producedElsewhere = false;
};

/// Runs `blocks` blocks through a pipeline of `depth` blocks; produce fails at block
/// `produceFails`, consume at block `consumeFails` (-1: never). Stages sleep now and then so
/// that either one is at times the slower.
Outcome RunBlocks(bool threaded, std::size_t depth, int blocks, int produceFails = -1,
                  int consumeFails = -1) {
  Outcome outcome;
  std::atomic<int> produced{0};
  std::atomic<int> consumed{0};
  std::atomic<int> mostInHand{0};
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> elsewhere{false};
  TBlockPipeline<Block> pipeline(depth, threaded);
  try {
    pipeline.Run(
        [&](Block& block) {
          if (std::this_thread::get_id() != caller) elsewhere = true;
          const int n = produced.load();
          if (n == blocks) return false;
          if (n == produceFails) throw std::runtime_error("produce " + std::to_string(n));
          // Taken into hand now: produced blocks not yet consumed, this one included.
          const int inHand = n + 1 - consumed.load();
          if (inHand > mostInHand.load()) mostInHand = inHand;
          block.number = n;
          block.payload.assign(static_cast<std::size_t>(n % 7 + 1), n);
          if (n % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
          produced = n + 1;
          return true;
        },
        [&](Block& block) {
          if (block.number == consumeFails) {
            throw std::runtime_error("consume " + std::to_string(block.number));
          }
          EXPECT_EQ(block.payload, std::vector<int>(static_cast<std::size_t>(block.number % 7 + 1),
                                                    block.number));
          outcome.consumed.push_back(block.number);
          if (block.number % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
          consumed = consumed.load() + 1;
        });
  } catch (const std::runtime_error& e) {
    outcome.failure = e.what();
  }
  outcome.mostInHand = mostInHand.load();
  outcome.producedElsewhere = elsewhere.load();
  EXPECT_EQ(outcome.producedElsewhere, pipeline.Threaded());
  return outcome;
}

std::vector<int> Numbers(int count) {
  std::vector<int> numbers;
  for (int n = 0; n < count; ++n) numbers.push_back(n);
  return numbers;
}

TEST(BlockPipeline, ConsumesEveryBlockInOrderWithFewBlocksInHand) {
  for (const std::size_t depth : {1, 2, 3, 5}) {
    for (const int blocks : {0, 1, 2, 3, 17}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + ", " + std::to_string(blocks) + " blocks");
      const Outcome inline_ = RunBlocks(false, depth, blocks);
      const Outcome threaded = RunBlocks(true, depth, blocks);
      EXPECT_EQ(inline_.consumed, Numbers(blocks));
      EXPECT_EQ(threaded.consumed, Numbers(blocks));
      EXPECT_EQ(inline_.failure + threaded.failure, "");
      EXPECT_FALSE(inline_.producedElsewhere);
      // A depth of one leaves nothing to overlap: no thread.
      EXPECT_EQ(threaded.producedElsewhere, depth > 1);
      EXPECT_LE(inline_.mostInHand, 1);
      EXPECT_LE(threaded.mostInHand, static_cast<int>(depth));
    }
  }
}

TEST(BlockPipeline, FailuresComeOutWhereTheRunWithoutAThreadHasThem) {
  struct Case {
    const char* name;
    int produceFails;
    int consumeFails;
    std::vector<int> consumed;
    std::string failure;
  };
  const Case cases[] = {
      {"producing the first block", 0, -1, {}, "produce 0"},
      {"producing a later block", 9, -1, Numbers(9), "produce 9"},
      {"consuming the first block", -1, 0, {}, "consume 0"},
      {"consuming a block", -1, 6, Numbers(6), "consume 6"},
      // The producer may already have met its own failure: the consumer's comes first.
      {"consuming a block before one that fails to be produced", 7, 6, Numbers(6), "consume 6"},
      {"producing a block before one that fails to be consumed", 6, 7, Numbers(6), "produce 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool threaded : {false, true}) {
      SCOPED_TRACE(threaded ? "threaded" : "in turn");
      for (int attempt = 0; attempt < 5; ++attempt) {
        const Outcome got = RunBlocks(threaded, 3, 12, c.produceFails, c.consumeFails);
        EXPECT_EQ(got.consumed, c.consumed);
        EXPECT_EQ(got.failure, c.failure);
      }
    }
  }
}

TEST(BlockPipeline, ARunCanFollowAFailedOne) {
  TBlockPipeline<Block> pipeline(2, true);
  int calls = 0;
  EXPECT_THROW(pipeline.Run([&](Block&) -> bool { throw std::runtime_error("once"); },
                            [&](Block&) { ++calls; }),
               std::runtime_error);
  int produced = 0;
  pipeline.Run([&](Block& block) {
    block.number = produced;
    return produced++ < 4;
  },
               [&](Block& block) { EXPECT_EQ(block.number, calls++); });
  EXPECT_EQ(calls, 4);
}

}  // namespace
}  // namespace kartlo
