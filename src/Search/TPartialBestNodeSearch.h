#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "TBestNodeSearch.h"

namespace kartlo {

/// The best-node search for rows that may lack some of their components. A row's winner is
/// the node of the smallest squared distance summed over the components the row has, in
/// input order, a separate multiply and add per term (the plain loop of PlainBestNode on the
/// present components); of equal distances the lowest node wins, and NaN or infinite
/// distances never win. Complete rows go to a TBestNodeSearch of every component; rows of
/// one pattern of present components go to a TBestNodeSearch of the weights projected on
/// those components, built once the pattern has come up often enough and kept (within a
/// bound on memory); rows of rare patterns are searched by the plain loop. All give the
/// same winners.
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

  /// How many rows of one pattern make its own search worth building.
  static constexpr std::size_t kBuildRows = 64;
  /// The most weights the projected searches may hold together.
  static constexpr std::size_t kCachedWeights = std::size_t{1} << 23;

 private:
  struct Pattern {
    std::vector<int> columns;  ///< the present components, in input order
    std::unique_ptr<TBestNodeSearch> search;
    std::size_t rowsSeen = 0;
  };
  Pattern& PatternOf(const std::string& key);
  void Build(Pattern& pattern);
  /// Rows `members` of the batch, all of `pattern`.
  void Search(Pattern& pattern, const double* inputs, const std::vector<std::size_t>& members,
              int* best);

  int nIn_;
  int nMap_;
  int threads_ = 0;
  std::vector<double> nodes_;
  TBestNodeSearch full_;
  std::unordered_map<std::string, Pattern> patterns_;
  std::size_t cachedWeights_ = 0;
  /// Scratch reused from batch to batch.
  std::unordered_map<std::string, std::vector<std::size_t>> groups_;
  std::vector<double> compact_;
  std::vector<int> found_;
};

}  // namespace kartlo
