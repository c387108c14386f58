#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "TNodeBlocks.h"

namespace kartlo::bestnode {

/// Rows searched with bounds side by side, phase by phase, so that their chains of dependent
/// sums overlap.
constexpr int kBoundsBatch = 8;

/// Room for one row's list of blocks: every block, and a whole vector stored past the last.
inline std::size_t ListSize(int blocks) { return static_cast<std::size_t>(blocks) + kLanes; }

/// The search of one vector unit. Both give every row PlainBestNode's winner (or -1), for
/// maps of at least one node and one input.
struct TKernels {
  /// Rows [0, count), row r at inputs + r · stride, into winners[r]: every block summed,
  /// groups of blocks abandoned once they can no longer win.
  void (*scan)(const TBlockView& s, const double* inputs, std::size_t stride, int count,
               int* winners);
  /// The same for at most kBoundsBatch rows, passing over whole blocks by the triangle
  /// inequality (the view must have bounds). `centre` has room for kBoundsBatch ·
  /// centreBlocks · kLanes sums, `lists` for kBoundsBatch lists of ListSize(blocks);
  /// `kept` grows by the number of blocks the bounds could not pass over.
  void (*bounds)(const TBlockView& s, const double* inputs, std::size_t stride, int count,
                 int* winners, double* centre, std::int64_t* lists, long long& kept);
  /// The winner of row x over its inputs columns[0, n) alone (n at least 1), each lane
  /// summing them in that order: every block summed, as in scan.
  int (*scanColumns)(const TBlockView& s, const double* x, const int* columns, int n);
  /// The same with bounds (as bounds, for the one row x).
  int (*boundsColumns)(const TBlockView& s, const double* x, const int* columns, int n,
                       double* centre, std::int64_t* lists, long long& kept);
};

/// The best so far: distance and node; node -1 while there is none (distance +infinity).
struct TBestSoFar {
  double distance = std::numeric_limits<double>::infinity();
  int node = -1;

  /// Node i at distance d. Nodes come in any order, so a node below the current winner's
  /// index also wins a tie: the result is the smallest distance below infinity, and of
  /// equal ones the lowest index.
  void Offer(double d, int i) {
    if (d < distance || (d == distance && i < node)) {
      distance = d;
      node = i;
    }
  }
};

/// The families of vector units (TBestNodeSearch::Level has the same values).
enum class Family { kScalar = 0, kAvx2 = 1, kAvx512 = 2, kNeon = 3 };

/// Every family this build has kernels for and this machine runs, narrowest first.
std::vector<Family> MachineFamilies();
/// The kernels of a family in MachineFamilies().
const TKernels& KernelsOf(Family family);
/// A family's name in KARTLO_SIMD, and back (nullopt for an unknown name).
const char* FamilyName(Family family);
std::optional<Family> FamilyNamed(std::string_view name);

// One per family, each compiled from Kernels-inl.h for its vector unit.
extern const TKernels kScalarKernels;
#if defined(__x86_64__)
extern const TKernels kAvx2Kernels;
extern const TKernels kAvx512Kernels;
#endif
#if defined(__aarch64__)
extern const TKernels kNeonKernels;
#endif

}  // namespace kartlo::bestnode
