#pragma once

#include <cstddef>
#include <vector>

#include "TBestNodeSearch.h"

namespace kartlo {

/// The best-node search for rows that may lack some of their components. A row's winner is
/// the node of the smallest squared distance summed over the components the row has, in
/// input order, a separate multiply and add per term (the plain loop of PlainBestNode on the
/// present components); of equal distances the lowest node wins, and NaN or infinite
/// distances never win. Complete rows go to a TBestNodeSearch of every component; the
/// others to the same search's sums over their present components alone
/// (TBestNodeSearch::FindAllPresent). Both give the same winners as the plain loop.
class TPartialBestNodeSearch {
 public:
  /// nMap nodes of nIn components, node i's at nodes[i * nIn] onwards (copied).
  TPartialBestNodeSearch(int nIn, int nMap, const double* nodes);

  int Inputs() const { return nIn_; }
  int Nodes() const { return nMap_; }
  /// Threads of the searches (see TBestNodeSearch::UseThreads).
  void UseThreads(int threads);

  /// The winners of `rows` rows of Inputs() values, row r at inputs + r · Inputs():
  /// best[r] receives the winner over the components j of row r for which
  /// present[r · Inputs() + j] is not 0 (every component when `present` is null), or -1
  /// when the row has no component or no node a finite distance.
  void FindAll(const double* inputs, const unsigned char* present, std::size_t rows, int* best);

  /// The squared distance of `input` to node `node` over the present components (all when
  /// `present` is null), summed in input order as the search sums it.
  double Distance(const double* input, const unsigned char* present, int node) const;

 private:
  int nIn_;
  int nMap_;
  int threads_ = 0;
  std::vector<double> nodes_;
  TBestNodeSearch full_;
  /// Scratch reused from batch to batch: the rows of a batch that are complete, and those
  /// that are not, gathered apart with their masks.
  std::vector<std::size_t> complete_;
  std::vector<std::size_t> gaps_;
  std::vector<double> compact_;
  std::vector<unsigned char> mask_;
  std::vector<int> found_;
};

}  // namespace kartlo
