#pragma once

#include <cstddef>
#include <vector>

#include "../DataObject/TRowMatrix.h"
#include "../Parallel/TProcessGroup.h"
#include "../Grid/TMapGrid.h"
#include "TSeededRandom.h"

namespace kartlo {

/// The weights training starts from: Nodes() × Columns() values, node after node. With a
/// group of processes (collective), of the rows of all of them: every process gets the same
/// weights.
class TMapInitialiser {
 public:
  /// Every weight drawn within its column's range: node by node, column by column,
  /// w = lo + u·(hi − lo) with u = random.Uniform() and lo, hi the least and greatest present
  /// value of the column (0 for a column without any; a draw is made for it all the same).
  static std::vector<double> Random(const TRowMatrix& rows, const TMapGrid& grid,
                                    TSeededRandom& random,
                                    TProcessGroup& group = TSingleProcess::Instance());

  /// The nodes spread along the data's first principal directions (TPrincipalDirections),
  /// as many as the grid has dimensions and the rows columns. Direction m goes with the grid
  /// dimension that has the m-th most positions (the earlier dimension first among equal
  /// sizes). A node at position c along a dimension of s positions has t = (2·c)/(s − 1) − 1
  /// there (from −1 to 1; 0 when s is 1), and its weights are
  /// w_j = mean_j + (t_0·dev_0)·e_0j + (t_1·dev_1)·e_1j + …, added left to right.
  static std::vector<double> Linear(const TRowMatrix& rows, const TMapGrid& grid, int threads,
                                    std::size_t chunkRows,
                                    TProcessGroup& group = TSingleProcess::Instance());
};

}  // namespace kartlo
