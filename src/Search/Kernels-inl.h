// The search kernels, written once for every vector unit. A family's source file sets
// HWY_TARGET and includes this file once; everything here lands in that unit's namespace
// (kartlo::bestnode::N_AVX3 and so on), compiled for that unit alone.
//
// Bit for bit the plain loop's winner: every lane sums its node's terms in input order, a
// separate multiply and add per term (the build forbids contraction into fused
// multiply-adds), and vectors only place eight nodes side by side. Nodes are summed in any
// order, so the winner of equal distances is chosen by node number, never by order.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "Kernels.h"
#include "TNodeBlocks.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kartlo::bestnode::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

/// Lanes of one vector, and vectors of one block.
constexpr int kN = HWY_LANES(double);
constexpr int kVecs = kLanes / kN;
static_assert(kVecs * kN == kLanes, "a block is whole vectors");

/// Blocks summed side by side: enough independent sums to keep the adder busy, few enough
/// to stay in registers (plain code has a block's eight sums already).
constexpr int kGroup = kVecs == 8 ? 1 : 4;

constexpr double kInf = std::numeric_limits<double>::infinity();
/// Partial sums are compared with the best distance after every this many inputs.
constexpr int kScanChunk = 8;

/// The least of the lanes of v (none may be NaN) in every lane.
HWY_INLINE V Least(V v) {
#if HWY_TARGET == HWY_AVX3
  // In registers all the way (this Highway's reduction goes through a scalar).
  __m512d m = v.raw;
  m = _mm512_min_pd(m, _mm512_shuffle_f64x2(m, m, 0x4E));
  m = _mm512_min_pd(m, _mm512_shuffle_f64x2(m, m, 0xB1));
  return V{_mm512_min_pd(m, _mm512_permute_pd(m, 0x55))};
#else
  return hn::MinOfLanes(D(), v);
#endif
}

/// The inputs a row is summed over: all of them, or (kGather) the n inputs columns[0, n), in
/// that order.
template <bool kGather>
struct TTerms {
  const int* columns;
  int n;
  HWY_INLINE int Input(int j) const { return kGather ? columns[j] : j; }
};

/// A block's sums (kVecs vectors) over the inputs `terms` gives, G blocks side by side:
/// block k's weights from w + k · step.
template <int G, bool kGather>
HWY_INLINE void BlockSums(const double* w, std::size_t step, const double* x,
                          TTerms<kGather> terms, V (&a)[G][kVecs]) {
  const D d;
  for (int k = 0; k < G; ++k)
    for (int v = 0; v < kVecs; ++v) a[k][v] = hn::Zero(d);
  for (int j = 0; j < terms.n; ++j) {
    const int input = terms.Input(j);
    const V xj = hn::Set(d, x[input]);
    const double* wj = w + static_cast<std::size_t>(input) * kLanes;
    for (int k = 0; k < G; ++k) {
      for (int v = 0; v < kVecs; ++v) {
        const V diff = hn::Sub(xj, hn::Load(d, wj + k * step + v * kN));
        a[k][v] = hn::Add(a[k][v], hn::Mul(diff, diff));
      }
    }
  }
}

/// BlockSums of G consecutive blocks from w into out[0, G · kLanes).
template <int G, bool kGather>
HWY_INLINE void StoreSums(const double* w, std::size_t step, const double* x,
                          TTerms<kGather> terms, double* out) {
  const D d;
  V a[G][kVecs];
  BlockSums<G>(w, step, x, terms, a);
  for (int k = 0; k < G; ++k)
    for (int v = 0; v < kVecs; ++v) hn::StoreU(a[k][v], d, out + k * kLanes + v * kN);
}

/// StoreSums of the `left` (at most G) blocks at the end.
template <int G, bool kGather>
HWY_INLINE void StoreLastSums(const double* w, std::size_t step, const double* x,
                              TTerms<kGather> terms, double* out, int left) {
  if constexpr (G > 0) {
    if (left == G) return StoreSums<G>(w, step, x, terms, out);
    StoreLastSums<G - 1>(w, step, x, terms, out, left);
  }
}

/// The lanes' sums over the inputs `terms` gives of `count` consecutive blocks from w (laid
/// out as the weights, nIn inputs) into out[0, count · kLanes).
template <bool kGather>
HWY_INLINE void Sums(const double* w, int count, const double* x, int nIn, TTerms<kGather> terms,
                     double* out) {
  const std::size_t step = static_cast<std::size_t>(nIn) * kLanes;
  int b = 0;
  for (; b + kGroup <= count; b += kGroup)
    StoreSums<kGroup>(w + static_cast<std::size_t>(b) * step, step, x, terms, out + b * kLanes);
  StoreLastSums<kGroup - 1>(w + static_cast<std::size_t>(b) * step, step, x, terms,
                            out + b * kLanes, count - b);
}

/// Per lane, the least distance taken so far and its node (+infinity while none).
struct TLanes {
  // Defined here, for this vector unit (an implicit one would be compiled for none).
  TLanes() {
    const D d;
    for (int v = 0; v < kVecs; ++v) {
      distance[v] = hn::Set(d, kInf);
      node[v] = hn::Set(d, kInf);
    }
  }
  V distance[kVecs];
  V node[kVecs];
};

/// Takes each lane of `sums` (nodes `nodes`) that is below the lane's distance, or equal to
/// it with a lower node. NaN never compares, so it is never taken, and an empty lane's
/// sum is NaN (the kernels never run without inputs).
HWY_INLINE void Take(V& distance, V& node, V sums, V nodes) {
  const M below = hn::Lt(sums, distance);
  const M tie = hn::And(hn::Eq(sums, distance), hn::Lt(nodes, node));
  const M take = hn::Or(below, tie);
  distance = hn::IfThenElse(take, sums, distance);
  node = hn::IfThenElse(take, nodes, node);
}

/// The bits of a block's lanes where `mask[v]` holds (bit l for lane l).
HWY_INLINE unsigned LaneBits(const M (&mask)[kVecs]) {
  const D d;
  unsigned bits = 0;
  for (int v = 0; v < kVecs; ++v) {
    std::uint8_t part[8] = {};
    hn::StoreMaskBits(d, mask[v], part);
    bits |= static_cast<unsigned>(part[0]) << (v * kN);
  }
  return bits;
}

/// Offers the least distance of `lanes` and, of equal ones, the lowest node. One lane is
/// at the least as a rule, so the nodes are read from memory rather than reduced.
HWY_INLINE void OfferLeast(const TLanes& lanes, TBestSoFar& best) {
  const D d;
  V low = lanes.distance[0];
  for (int v = 1; v < kVecs; ++v) low = hn::Min(low, lanes.distance[v]);
  const V least = Least(low);
  const double distance = hn::GetLane(least);
  if (!(distance < kInf)) return;
  M at[kVecs];
  alignas(64) double node[kLanes];
  for (int v = 0; v < kVecs; ++v) {
    at[v] = hn::Eq(lanes.distance[v], least);
    hn::Store(lanes.node[v], d, node + v * kN);
  }
  for (unsigned bits = LaneBits(at); bits != 0; bits &= bits - 1)
    best.Offer(distance, static_cast<int>(node[std::countr_zero(bits)]));
}

/// Whether a lane of the sums is at or below limit (a NaN lane is not).
template <int G>
HWY_INLINE bool Alive(const V (&a)[G][kVecs], V limit) {
  M alive = hn::Le(a[0][0], limit);
  for (int k = 0; k < G; ++k)
    for (int v = (k == 0 ? 1 : 0); v < kVecs; ++v) alive = hn::Or(alive, hn::Le(a[k][v], limit));
  return !hn::AllFalse(D(), alive);
}

/// Sums the G blocks list[0, G) side by side over the inputs `terms` gives, abandoning them
/// once no lane is at or below limit (checked after every kScanChunk inputs; terms are
/// never negative, so a partial sum above it stays above it), and takes the lanes of those
/// that finish into lanes[0, G); false when nothing was taken. kSkip checks the finished
/// lanes against the limit before taking them, which pays where the limit is already good.
template <int G, bool kSkip, bool kGather>
HWY_INLINE bool Group(const TBlockView& s, const double* x, TTerms<kGather> terms,
                      const std::int64_t* list, V limit, TLanes* lanes) {
  const D d;
  const std::size_t step = static_cast<std::size_t>(s.nIn) * kLanes;
  const double* w[G];
  V a[G][kVecs];
  for (int k = 0; k < G; ++k) {
    w[k] = s.w + static_cast<std::size_t>(list[k]) * step;
    for (int v = 0; v < kVecs; ++v) a[k][v] = hn::Zero(d);
  }
  int j = 0;
  for (;;) {
    const int stop = std::min(j + kScanChunk, terms.n);
    for (; j < stop; ++j) {
      const int input = terms.Input(j);
      const V xj = hn::Set(d, x[input]);
      const std::size_t o = static_cast<std::size_t>(input) * kLanes;
      for (int k = 0; k < G; ++k) {
        for (int v = 0; v < kVecs; ++v) {
          const V diff = hn::Sub(xj, hn::Load(d, w[k] + o + v * kN));
          a[k][v] = hn::Add(a[k][v], hn::Mul(diff, diff));
        }
      }
    }
    if (j >= terms.n) break;
    if (!Alive<G>(a, limit)) return false;  // abandoned
  }
  if (kSkip && !Alive<G>(a, limit)) return false;
  for (int k = 0; k < G; ++k) {
    const double* nodes = s.nodeOf + list[k] * kLanes;
    for (int v = 0; v < kVecs; ++v)
      Take(lanes[k].distance[v], lanes[k].node[v], a[k][v], hn::LoadU(d, nodes + v * kN));
  }
  return true;
}

/// Group<G> for the G blocks left at the end of a list, if there are G, else fewer.
template <int G, bool kSkip, bool kGather>
HWY_INLINE bool Tail(const TBlockView& s, const double* x, TTerms<kGather> terms,
                     const std::int64_t* list, int left, V limit, TLanes* lanes) {
  if constexpr (G == 0) {
    return false;
  } else {
    if (left == G) return Group<G, kSkip>(s, x, terms, list, limit, lanes);
    return Tail<G - 1, kSkip>(s, x, terms, list, left, limit, lanes);
  }
}

/// Sums the blocks list[0, n) kGroup at a time (the last ones in a narrower group) and
/// offers the winner of those that finish; a group is abandoned once none of its lanes is
/// at or below the best distance so far. The per-lane winners stay in vectors, one set per
/// place in a group so that the takes do not wait on each other, until the end.
template <bool kSkip, bool kGather>
HWY_NOINLINE void Scan(const TBlockView& s, const double* x, TTerms<kGather> terms,
                       const std::int64_t* list, int n, TBestSoFar& best) {
  const D d;
  TLanes lanes[kGroup];
  V limit = hn::Set(d, best.distance);
  bool taken = false;
  int c = 0;
  for (; c + kGroup <= n; c += kGroup) {
    if (!Group<kGroup, kSkip>(s, x, terms, list + c, limit, lanes)) continue;
    taken = true;
    if (c + kGroup == n) break;  // nothing left to bar
    V low = lanes[0].distance[0];
    for (int k = 0; k < kGroup; ++k)
      for (int v = 0; v < kVecs; ++v) low = hn::Min(low, lanes[k].distance[v]);
    limit = hn::Min(Least(low), hn::Set(d, best.distance));
  }
  taken |= Tail<kGroup - 1, kSkip>(s, x, terms, list + c, n - c, limit, lanes);
  if (!taken) return;
  for (int k = 1; k < kGroup; ++k)
    for (int v = 0; v < kVecs; ++v)
      Take(lanes[0].distance[v], lanes[0].node[v], lanes[k].distance[v], lanes[k].node[v]);
  OfferLeast(lanes[0], best);
}

void ScanRows(const TBlockView& s, const double* inputs, std::size_t stride, int count,
              int* winners) {
  for (int r = 0; r < count; ++r) {
    TBestSoFar best;
    Scan<false>(s, inputs + static_cast<std::size_t>(r) * stride, TTerms<false>{nullptr, s.nIn},
                s.all, s.blocks, best);
    winners[r] = best.node;
  }
}

int ScanColumns(const TBlockView& s, const double* x, const int* columns, int n) {
  TBestSoFar best;
  Scan<false>(s, x, TTerms<true>{columns, n}, s.all, s.blocks, best);
  return best.node;
}

/// A block whose centre is nearest, or -1 when no centre's distance is below infinity;
/// centre[b] is block b's.
HWY_INLINE int Nearest(const double* centre, int blocks) {
  const D d;
  const V inf = hn::Set(d, kInf);
  const V step = hn::Set(d, kN);
  V low = inf;
  V at = inf;  // block numbers, as doubles
  V index = hn::Iota(d, 0.0);
  for (int b = 0; b < blocks; b += kN) {
    const M valid = hn::FirstN(d, static_cast<std::size_t>(std::min(blocks - b, kN)));
    const V c = hn::LoadU(d, centre + b);
    const M less = hn::And(valid, hn::Lt(c, low));
    low = hn::IfThenElse(less, c, low);
    at = hn::IfThenElse(less, index, at);
    index = hn::Add(index, step);
  }
  const V least = Least(low);
  if (!(hn::GetLane(least) < kInf)) return -1;
  // Any lane at the least will do.
  std::uint8_t bits[8] = {};
  hn::StoreMaskBits(d, hn::Eq(low, least), bits);
  alignas(64) double block[kN];
  hn::Store(at, d, block);
  return static_cast<int>(block[std::countr_zero(static_cast<unsigned>(bits[0]))]);
}

/// Lists the blocks other than g that the bounds cannot pass over, in order, and returns
/// their number. Block b is passed over when its centre's computed squared distance c[b]
/// is finite (a sum that overflowed bounds nothing) and, with the slack, beyond
/// (radius[b] + reach)².
HWY_INLINE int Select(const TBlockView& s, const double* centre, double reach, int g,
                      std::int64_t* list) {
  const D d;
  const V reachV = hn::Set(d, reach);
  const V up = hn::Set(d, 1 + kSlack);
  const V down = hn::Set(d, 1 - kSlack);
  const V tiny = hn::Set(d, kTiny);
  const V inf = hn::Set(d, kInf);
  const V guess = hn::Set(d, g);
  const V step = hn::Set(d, kN);
  V index = hn::Iota(d, 0.0);
#if HWY_TARGET == HWY_AVX3
  const __m512i lanes = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
#endif
  int n = 0;
  for (int b = 0; b < s.blocks; b += kN) {
    const M valid = hn::FirstN(d, static_cast<std::size_t>(std::min(s.blocks - b, kN)));
    const V c = hn::LoadU(d, centre + b);
    const V limit = hn::Mul(hn::Add(hn::LoadU(d, s.radius + b), reachV), up);
    const V far = hn::Add(hn::Mul(limit, limit), tiny);
    const M beyond = hn::And(hn::Lt(c, inf), hn::Gt(hn::Mul(c, down), far));
    const M keep = hn::And(hn::AndNot(beyond, valid), hn::Ne(index, guess));
#if HWY_TARGET == HWY_AVX3
    // Packed in a register and stored whole (the list has room for a vector more): this
    // Highway's compress of 64-bit lanes copies a table per call, and a compressing store
    // to memory is slow on some processors.
    const __m512i packed = _mm512_maskz_compress_epi64(
        static_cast<__mmask8>(keep.raw), _mm512_add_epi64(_mm512_set1_epi64(b), lanes));
    _mm512_storeu_si512(list + n, packed);
    n += std::popcount(static_cast<unsigned>(keep.raw));
#else
    // From the mask's bits, without branches (how many blocks a vector keeps varies
    // unpredictably).
    std::uint8_t bits[8] = {};
    hn::StoreMaskBits(d, keep, bits);
    for (int l = 0; l < kN; ++l) {
      list[n] = b + l;
      n += (bits[0] >> l) & 1;
    }
#endif
    index = hn::Add(index, step);
  }
  return n;
}

/// The search with bounds. Each block of nodes has a centre c and a radius ρ that no member
/// is farther from. The block whose centre is nearest to x is summed in full first; its
/// best node b gives the reach R ≥ |x - b|. By the triangle inequality every member i of a
/// block with |x - c| > ρ + R has |x - i| > R ≥ |x - b|, so (with the slack) its computed
/// distance exceeds b's: such blocks are passed over whole. The others are summed with
/// abandoning, as in the scan. The rows go through phase by phase, so that their chains of
/// dependent sums overlap.
///
/// Over some of the inputs (kGather) the same holds: a projection onto them shortens no
/// distance, so every member stays within ρ of the centre there too.
template <bool kGather>
HWY_INLINE void BoundsOf(const TBlockView& s, const double* inputs, std::size_t stride,
                         int count, TTerms<kGather> terms, int* winners, double* centre,
                         std::int64_t* lists, long long& kept) {
  const D d;
  const V inf = hn::Set(d, kInf);
  const std::size_t centreSize = static_cast<std::size_t>(s.centreBlocks) * kLanes;
  const std::size_t listSize = ListSize(s.blocks);
  const std::size_t step = static_cast<std::size_t>(s.nIn) * kLanes;
  auto row = [&](int r) { return inputs + static_cast<std::size_t>(r) * stride; };
  for (int r = 0; r < count; ++r) {
    Sums(s.centres, s.centreBlocks, row(r), s.nIn, terms,
         centre + static_cast<std::size_t>(r) * centreSize);
  }
  int guess[kBoundsBatch];
  for (int r = 0; r < count; ++r)
    guess[r] = Nearest(centre + static_cast<std::size_t>(r) * centreSize, s.blocks);
  // Each row's nearest block in full: its least sum (NaN lanes, empty ones among them,
  // count as +infinity) and the lowest node at it.
  TBestSoFar best[kBoundsBatch];
  for (int r = 0; r < count; ++r) {
    const int g = guess[r];
    if (g < 0) continue;
    V a[1][kVecs];
    BlockSums<1>(s.w + static_cast<std::size_t>(g) * step, step, row(r), terms, a);
    TLanes lanes;
    for (int v = 0; v < kVecs; ++v) {
      lanes.distance[v] = hn::IfThenElse(hn::Eq(a[0][v], a[0][v]), a[0][v], inf);
      lanes.node[v] = hn::LoadU(d, s.nodeOf + g * kLanes + v * kN);
    }
    OfferLeast(lanes, best[r]);
  }
  for (int r = 0; r < count; ++r) {
    std::int64_t* list = lists + static_cast<std::size_t>(r) * listSize;
    const int n = Select(s, centre + static_cast<std::size_t>(r) * centreSize,
                         DistanceAbove(best[r].distance), guess[r], list);
    kept += n;
    Scan<true>(s, row(r), terms, list, n, best[r]);
    winners[r] = best[r].node;
  }
}

void BoundsRows(const TBlockView& s, const double* inputs, std::size_t stride, int count,
                int* winners, double* centre, std::int64_t* lists, long long& kept) {
  BoundsOf(s, inputs, stride, count, TTerms<false>{nullptr, s.nIn}, winners, centre, lists, kept);
}

int BoundsColumns(const TBlockView& s, const double* x, const int* columns, int n,
                  double* centre, std::int64_t* lists, long long& kept) {
  int winner = -1;
  BoundsOf(s, x, 0, 1, TTerms<true>{columns, n}, &winner, centre, lists, kept);
  return winner;
}

}  // namespace kartlo::bestnode::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
