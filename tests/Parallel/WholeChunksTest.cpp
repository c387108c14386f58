#include "Parallel/WholeChunks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "Support/TThreadGroup.h"

namespace kartlo {
namespace {

using testsupport::TThreadGroup;

/// What a process holds afterwards: its first row's number and its rows' first values.
struct Held {
  std::size_t first = 0;
  std::vector<double> values;
};

// However the rows are split among the processes (some without rows, some with fewer than
// a chunk), afterwards every chunk lies in one process, the processes hold the rows in order,
// and every row is held once, its values whole.
TEST(GatherWholeChunks, EveryChunkEndsUpInOneProcess) {
  struct Case {
    std::size_t chunk;
    std::vector<std::size_t> split;  // rows per process, in rank order
  };
  const Case cases[] = {
      {4, {3, 0, 5, 2}},  {4, {10, 0, 0}}, {4, {0, 0, 10}}, {4, {1, 1, 1, 6}},
      {4, {8, 4}},        {3, {2, 2, 3}},  {5, {4, 1, 1, 1, 1, 9}}, {4, {0, 0}},
      {1, {3, 2, 4}},     {100, {7, 9, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.split) + " by " + std::to_string(c.chunk));
    const std::size_t total = std::accumulate(c.split.begin(), c.split.end(), std::size_t{0});
    TThreadGroup processes(static_cast<int>(c.split.size()));
    const std::vector<Held> held = processes.Run<Held>([&](TProcessGroup& group) {
      const std::size_t rank = static_cast<std::size_t>(group.Rank());
      const std::size_t first =
          std::accumulate(c.split.begin(), c.split.begin() + static_cast<std::ptrdiff_t>(rank),
                          std::size_t{0});
      TRowMatrix rows(2);
      for (std::size_t r = first; r < first + c.split[rank]; ++r) {
        const double row[] = {static_cast<double>(r),
                              r % 3 == 0 ? std::nan("") : -static_cast<double>(r)};
        rows.AppendRows(row, 1);
      }
      GatherWholeChunks(rows, c.chunk, group);
      Held h{rows.FirstRow(), {}};
      for (std::size_t r = 0; r < rows.Rows(); ++r) {
        const double number = rows.Row(r)[0];
        const double second = rows.Row(r)[1];
        h.values.push_back(number);
        EXPECT_TRUE(static_cast<long>(number) % 3 == 0 ? std::isnan(second) : second == -number)
            << number;
      }
      return h;
    });
    std::size_t next = 0;
    for (std::size_t p = 0; p < held.size(); ++p) {
      if (held[p].values.empty()) continue;
      EXPECT_EQ(held[p].first, next) << p;
      EXPECT_EQ(held[p].first % c.chunk, 0U) << p;
      for (double v : held[p].values) EXPECT_EQ(v, static_cast<double>(next++)) << p;
    }
    EXPECT_EQ(next, total);
  }
}

}  // namespace
}  // namespace kartlo
