/*
 * Checks TPartialBestNodeSearch against a plain loop over every node. In each batch, rows leave
 * some components out: the input holds NaN there and the mask holds zero. FindAll must choose the
 * same node as Reference, and Distance must equal the sum of squared differences over the present
 * components. Weights and inputs are whole numbers from 0 to 3, so ties are common and the
 * lower-index rule gets exercised. A second test leaves out the mask for complete rows and checks
 * that a row whose every distance overflows gets -1.
 */
#include "Search/TPartialBestNodeSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kartlo {
namespace {

/// The reference: every node's squared distance over the present components in input
/// order, the first of the smallest finite ones winning.
int Reference(const std::vector<double>& nodes, int nIn, int nMap, const double* input,
              const unsigned char* present) {
  // -1 is returned when no sum is below infinity; an input of 1e200 squares to infinity, so every
  // node loses.
  int best = -1;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (int i = 0; i < nMap; ++i) {
    double sum = 0.0;
    bool any = false;
    for (int j = 0; j < nIn; ++j) {
      if (present[j] == 0) continue;
      any = true;
      const double diff = input[j] - nodes[static_cast<std::size_t>(i * nIn + j)];
      sum = sum + diff * diff;
    }
    // With no present component every node would tie at an empty sum, so the row gets -1 at once.
    if (!any) return -1;
    // Strict less-than keeps the first of equal sums, so on a tie the lower node index wins.
    if (sum < bestDistance) {
      bestDistance = sum;
      best = i;
    }
  }
  return best;
}

struct Batch {
  std::vector<double> inputs;
  std::vector<unsigned char> present;
};

/// Weights and rows of small whole numbers, so that many distances tie.
Batch MakeBatch(std::mt19937& random, int nIn, std::size_t rows, int patterns) {
  std::uniform_int_distribution<int> value(0, 3);
  // Chooses which of the fixed masks a row starts from.
  std::uniform_int_distribution<int> pick(0, patterns - 1);
  // A few fixed patterns, each used by many rows, plus rows of their own.
  std::vector<std::vector<unsigned char>> fixed;
  std::bernoulli_distribution keep(0.6);
  for (int p = 0; p < patterns; ++p) {
    std::vector<unsigned char> mask(static_cast<std::size_t>(nIn));
    for (auto& m : mask) m = keep(random) ? 1 : 0;
    fixed.push_back(mask);
  }
  fixed.front().assign(static_cast<std::size_t>(nIn), 1);  // complete rows
  fixed.back().assign(static_cast<std::size_t>(nIn), 0);   // rows without any value
  Batch batch;
  for (std::size_t r = 0; r < rows; ++r) {
    // A copy, so that rewriting it for a row of its own leaves the shared pattern intact.
    std::vector<unsigned char> mask = fixed[static_cast<std::size_t>(pick(random))];
    // Rows 3, 10, 17, … each get a fresh mask.
    if (r % 7 == 3) {
      for (auto& m : mask) m = keep(random) ? 1 : 0;  // a pattern of its own
    }
    for (int j = 0; j < nIn; ++j) {
      const bool on = mask[static_cast<std::size_t>(j)] != 0;
      // Absent components hold NaN, so any use of them would make the sum NaN and change the
      // winner.
      batch.inputs.push_back(on ? value(random) : std::nan(""));
      batch.present.push_back(on ? 1 : 0);
    }
  }
  return batch;
}

TEST(TPartialBestNodeSearch, GivesThePlainLoopsWinnerOverThePresentComponents) {
  std::mt19937 random(5);
  for (const int nIn : {1, 3, 8, 17}) {
    for (const int nMap : {1, 7, 40}) {
      SCOPED_TRACE(std::to_string(nIn) + " inputs, " + std::to_string(nMap) + " nodes");
      std::uniform_int_distribution<int> weight(0, 3);
      std::vector<double> nodes(static_cast<std::size_t>(nIn * nMap));
      for (double& w : nodes) w = weight(random);
      TPartialBestNodeSearch search(nIn, nMap, nodes.data());
      search.UseThreads(2);
      // Two batches: the second finds the searches the first built.
      for (int round = 0; round < 2; ++round) {
        const Batch batch = MakeBatch(random, nIn, 600, 5);
        // -7 is never a Reference answer, so a row that FindAll never writes fails the check.
        std::vector<int> best(600, -7);
        search.FindAll(batch.inputs.data(), batch.present.data(), 600, best.data());
        for (std::size_t r = 0; r < 600; ++r) {
          const double* input = batch.inputs.data() + r * static_cast<std::size_t>(nIn);
          const unsigned char* present = batch.present.data() + r * static_cast<std::size_t>(nIn);
          ASSERT_EQ(best[r], Reference(nodes, nIn, nMap, input, present)) << "row " << r;
          if (best[r] >= 0) {
            double sum = 0.0;
            for (int j = 0; j < nIn; ++j) {
              if (present[j] == 0) continue;
              const double diff = input[j] - nodes[static_cast<std::size_t>(best[r] * nIn + j)];
              sum = sum + diff * diff;
            }
            // Exact equality holds because squares and sums of whole numbers up to 3 are exact,
            // whatever the order of the additions.
            EXPECT_EQ(search.Distance(input, present, best[r]), sum);
          }
        }
      }
    }
  }
}

TEST(TPartialBestNodeSearch, CompleteRowsNeedNoMask) {
  std::mt19937 random(8);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const int nIn = 6;
  const int nMap = 30;
  std::vector<double> nodes(nIn * nMap);
  for (double& w : nodes) w = unit(random);
  std::vector<double> inputs(nIn * 200);
  for (double& x : inputs) x = unit(random);
  // A row beyond every finite distance has no winner.
  inputs[0] = 1e200;
  TPartialBestNodeSearch search(nIn, nMap, nodes.data());
  std::vector<int> best(200);
  // A null mask counts every component as present, which the all-ones comparisons below confirm.
  search.FindAll(inputs.data(), nullptr, 200, best.data());
  const std::vector<unsigned char> all(nIn, 1);
  for (std::size_t r = 0; r < 200; ++r) {
    EXPECT_EQ(best[r], Reference(nodes, nIn, nMap, inputs.data() + r * nIn, all.data())) << r;
  }
  EXPECT_EQ(best[0], -1);
  // Distance without a mask must equal Distance with an all-ones mask for the same row and node.
  EXPECT_EQ(search.Distance(inputs.data() + nIn, nullptr, 2),
            search.Distance(inputs.data() + nIn, all.data(), 2));
}

}  // namespace
}  // namespace kartlo
