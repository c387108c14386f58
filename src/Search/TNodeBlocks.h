#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kartlo::bestnode {

/// Nodes per block: one lane each of the widest vector (narrower units take a block in
/// several vectors).
constexpr int kLanes = 8;

/// Slack of the bounds. A computed sum of n squared differences is within a relative
/// (n + 3)·2^-53 of the true squared distance of the same two points, plus n times the
/// smallest subnormal where terms underflow; kSlack exceeds the first many times over for up
/// to kBoundsInputs inputs (and covers the roundings of the bound arithmetic itself), kTiny
/// the second.
constexpr double kSlack = 1e-6;
constexpr double kTiny = 1e-290;
constexpr int kBoundsInputs = 100000;

/// An upper bound of the true distance between two points whose computed squared distance
/// is `sum` (+infinity for +infinity).
inline double DistanceAbove(double sum) {
  return std::sqrt(sum * (1 + kSlack) + kTiny) * (1 + kSlack);
}

/// What a kernel reads of the node blocks.
struct TBlockView {
  /// Block b, input j, lane l at w[(b * nIn + j) * kLanes + l], 64-byte aligned; empty
  /// lanes hold NaN, which never wins.
  const double* w;
  int nIn;
  int nMap;
  int blocks;
  /// The node in block b, lane l at nodeOf[b * kLanes + l], as a double so that it rides in
  /// a vector beside the distances; -1 for an empty lane.
  const double* nodeOf;
  /// Every block in order, blocks of them.
  const std::int64_t* all;
  /// With bounds (else null and 0): the centre of block b in lane b % kLanes of centre block
  /// b / kLanes (laid out as the weights), and radius[b], an upper bound of every member's
  /// distance from it (padded with zeros to centreBlocks · kLanes).
  const double* centres;
  const double* radius;
  int centreBlocks;
};

/// Doubles on a 64-byte boundary, so that no vector of them straddles two cache lines.
class TAlignedDoubles {
 public:
  /// `size` doubles of `fill`.
  void Assign(std::size_t size, double fill);
  double* Data() { return storage_.data() + offset_; }
  const double* Data() const { return storage_.data() + offset_; }

 private:
  std::vector<double> storage_;
  std::size_t offset_ = 0;
};

/// The nodes of a map laid out for the search: a node-major copy of the weights in blocks of
/// kLanes nodes, and, on maps where they help, a centre and radius per block for the bounds.
/// Nodes that lie close together share a block: the nodes are halved (at a multiple of
/// kLanes) along the component of widest spread, recursively.
class TNodeBlocks {
 public:
  /// nMap nodes of nIn components (negative counts are 0); weight(i, j) is component j of
  /// node i, read once here, on the calling thread. Large maps are laid out on up to
  /// DefaultThreadCount() threads, the same layout as on one.
  TNodeBlocks(int nIn, int nMap, const std::function<double(int, int)>& weight);
  /// The same for node i's components at nodes[i * nIn] onwards, read here without a copy.
  TNodeBlocks(int nIn, int nMap, const double* nodes);

  int Inputs() const { return nIn_; }
  int Nodes() const { return nMap_; }
  int Blocks() const { return blocks_; }
  int CentreBlocks() const { return centreBlocks_; }
  /// Bounds are built for several blocks of finite weights and at most kBoundsInputs
  /// inputs, where the slack is known to hold.
  bool HasBounds() const { return centreBlocks_ > 0; }
  TBlockView View() const;

 private:
  /// Lays out node i's components, nodes[i * nIn] onwards.
  void Build(const double* nodes);
  /// On up to `threads` threads; the bounds are the same on any number.
  void BuildBounds(const double* nodes, const std::vector<int>& order, int threads);

  int nIn_;
  int nMap_;
  int blocks_;
  int centreBlocks_ = 0;
  TAlignedDoubles weights_;
  TAlignedDoubles nodeOf_;
  std::vector<std::int64_t> all_;
  TAlignedDoubles centres_;
  TAlignedDoubles radius_;
};

}  // namespace kartlo::bestnode
