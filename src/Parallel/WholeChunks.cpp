#include "Parallel/WholeChunks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "KQmessage/Assert.h"

namespace kartlo {

void GatherWholeChunks(TRowMatrix& rows, std::size_t chunkRows, TProcessGroup& group) {
  KARTLO_ASSERT(chunkRows > 0 && rows.FirstRow() == 0);
  const std::vector<std::int64_t> counts = group.AllGather(static_cast<std::int64_t>(rows.Rows()));
  const std::size_t size = counts.size();
  const std::size_t rank = static_cast<std::size_t>(group.Rank());
  // first[p]: the number, in the whole, of process p's first row.
  std::vector<std::uint64_t> first(size + 1, 0);
  for (std::size_t p = 0; p < size; ++p)
    first[p + 1] = first[p] + static_cast<std::uint64_t>(counts[p]);
  // The process that holds row `row` (a process without rows holds none).
  const auto holder = [&](std::uint64_t row) {
    return static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), row) -
                                    first.begin()) - 1;
  };
  // Process p's leading rows in a chunk begun before them, and who receives them.
  const auto leading = [&](std::size_t p) -> std::uint64_t {
    const std::uint64_t into = first[p] % chunkRows;
    if (counts[p] == 0 || into == 0) return 0;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(counts[p]), chunkRows - into);
  };
  const auto receiver = [&](std::size_t p) { return holder(first[p] - first[p] % chunkRows); };

  const std::size_t width = static_cast<std::size_t>(rows.Columns());
  const std::uint64_t mine = leading(rank);
  // Sends go to lower ranks only and come before receives, so no process waits in a cycle.
  if (mine > 0) {
    group.Send(static_cast<int>(receiver(rank)), rows.Row(0), static_cast<std::size_t>(mine) * width);
    rows.DropFirstRows(static_cast<std::size_t>(mine));
  }
  rows.SetFirstRow(static_cast<std::size_t>(first[rank] + mine));
  std::vector<double> received;
  for (std::size_t q = rank + 1; q < size; ++q) {
    const std::uint64_t count = leading(q);
    if (count == 0 || receiver(q) != rank) continue;
    received.resize(static_cast<std::size_t>(count) * width);
    group.Receive(static_cast<int>(q), received.data(), received.size());
    rows.AppendRows(received.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace kartlo
