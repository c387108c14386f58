#pragma once

#include <cstddef>

#include "../DataObject/TRowMatrix.h"
#include "TProcessGroup.h"

namespace kartlo {

/// Numbers the rows the processes of `group` hold and moves rows so that each chunk of
/// `chunkRows` rows (rows k·C … (k+1)·C − 1 of the whole) lies in one process (collective).
///
/// The whole is the processes' rows one after the other in rank order; each process's rows
/// must be unnumbered (FirstRow() 0) and in the order they have in the whole. A chunk belongs
/// to the process holding its first row: a process whose rows begin inside a chunk begun by
/// an earlier process sends those leading rows (fewer than C) to it, which appends them, in
/// rank order, to its own. Afterwards every process holds whole chunks, its rows numbered by
/// FirstRow() in the whole, so that sums over rows gathered chunk by chunk (TRowPass) do not
/// depend on how the rows were shared out.
void GatherWholeChunks(TRowMatrix& rows, std::size_t chunkRows, TProcessGroup& group);

}  // namespace kartlo
