#include "Search/TBestNodeSearch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Search/TestHooks.h"
#include "Support/ScopedVariable.h"
#include "Parallel/ThreadCount.h"

namespace kartlo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Level = TBestNodeSearch::Level;

/// Every level this machine can run.
std::vector<Level> Levels() { return TBestNodeSearch::MachineLevels(); }

std::string Name(Level level) { return TBestNodeSearch::LevelName(level); }

/// nMap nodes of nIn components, row after row, and rows to search for.
struct Problem {
  int nIn = 0;
  int nMap = 0;
  std::vector<double> nodes;
  std::vector<double> rows;
  std::size_t RowCount() const { return nIn == 0 ? rows.size() : rows.size() / nIn; }
};

int Plain(const Problem& p, const double* row) {
  return PlainBestNode(row, p.nIn, p.nMap, [&](int i) { return p.nodes.data() + i * p.nIn; });
}

/// Runs every row through every level, one row at a time and all at once on one and on two
/// threads, and compares each winner with the plain loop's.
void ExpectPlainWinners(const Problem& p) {
  const std::size_t count = p.RowCount();
  std::vector<int> expected(count);
  for (std::size_t r = 0; r < count; ++r) expected[r] = Plain(p, p.rows.data() + r * p.nIn);
  TBestNodeSearch search(p.nIn, p.nMap, p.nodes.data());
  using Method = TBestNodeSearch::Method;
  for (Level level : Levels()) {
    for (Method method : {Method::Scan, Method::Bounds, Method::Auto}) {
      SCOPED_TRACE(Name(level) + ", method " + std::to_string(static_cast<int>(method)));
      ASSERT_TRUE(search.UseLevel(level));
      ASSERT_EQ(search.GetLevel(), level);
      search.UseMethod(method);
      for (std::size_t r = 0; r < count; ++r)
        ASSERT_EQ(search.Find(p.rows.data() + r * p.nIn), expected[r]) << "row " << r;
      for (int threads : {1, 2}) {
        search.UseThreads(threads);
        std::vector<int> best(count, -7);
        search.FindAll(p.rows.data(), count, static_cast<std::size_t>(p.nIn), best.data());
        ASSERT_EQ(best, expected) << threads << " threads";
      }
    }
  }
}

/// Values drawn from a handful of small numbers make equal distances common; the rest are
/// nudged by one unit in the last place, duplicated or made non-finite.
Problem RandomProblem(std::mt19937& random, int nIn, int nMap, int rows) {
  Problem p;
  p.nIn = nIn;
  p.nMap = nMap;
  std::uniform_int_distribution<int> small(-2, 2);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_real_distribution<double> wide(-3.0, 3.0);
  auto value = [&] {
    const int kind = pick(random);
    if (kind < 50) return small(random) * 0.5;
    if (kind < 90) return wide(random);
    if (kind < 95) return std::nextafter(small(random) * 0.5, kInf);
    if (kind < 97) return 1e200;  // squares overflow to infinity
    if (kind < 98) return -0.0;
    return 4.9e-324;  // the smallest subnormal
  };
  for (int i = 0; i < nMap * nIn; ++i) p.nodes.push_back(value());
  // Duplicate nodes: the lower index must win.
  for (int i = 1; i < nMap; i += 5) {
    const int from = static_cast<int>(random() % static_cast<unsigned>(i));
    for (int j = 0; j < nIn; ++j) p.nodes[i * nIn + j] = p.nodes[from * nIn + j];
  }
  for (int r = 0; r < rows; ++r) {
    const int kind = pick(random);
    if (kind < 30 && nMap > 0) {
      // On a node, or one unit in the last place beside it.
      const int node = static_cast<int>(random() % static_cast<unsigned>(nMap));
      for (int j = 0; j < nIn; ++j) {
        const double w = p.nodes[node * nIn + j];
        p.rows.push_back(kind < 15 ? w : std::nextafter(w, -kInf));
      }
    } else if (kind < 33) {
      for (int j = 0; j < nIn; ++j) p.rows.push_back(j == nIn / 2 ? kNaN : value());
    } else if (kind < 36) {
      for (int j = 0; j < nIn; ++j) p.rows.push_back(j == 0 ? -kInf : value());
    } else {
      for (int j = 0; j < nIn; ++j) p.rows.push_back(value());
    }
  }
  return p;
}

TEST(TBestNodeSearch, AgreesWithThePlainLoopOnRandomMapsWithTies) {
  std::mt19937 random(20240611);
  struct Shape {
    int nIn;
    int nMap;
  };
  // Inputs around the prefix length and the check interval; nodes around the block size.
  const Shape shapes[] = {{1, 1},   {1, 9},   {2, 8},   {3, 7},   {4, 17},  {7, 33},
                          {8, 64},  {12, 15}, {13, 40}, {16, 100}, {17, 8}, {33, 65},
                          {64, 300}, {9, 1}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.nIn) + " inputs, " + std::to_string(shape.nMap) + " nodes");
    ExpectPlainWinners(RandomProblem(random, shape.nIn, shape.nMap, 120));
  }
}

TEST(TBestNodeSearch, AgreesWithThePlainLoopOnStructuredData) {
  // Rows near the nodes of a large map, the case the prefix guess is made for; rows sorted
  // and unsorted alike.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> weight(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.02);
  Problem p;
  p.nIn = 24;
  p.nMap = 260;
  for (int i = 0; i < p.nMap * p.nIn; ++i) p.nodes.push_back(weight(random));
  for (int r = 0; r < 400; ++r) {
    const int node = static_cast<int>(random() % static_cast<unsigned>(p.nMap));
    for (int j = 0; j < p.nIn; ++j) p.rows.push_back(p.nodes[node * p.nIn + j] + noise(random));
  }
  ExpectPlainWinners(p);
}

/// A smooth map on a side x side grid, as training leaves one: neighbouring nodes lie close
/// together, so whole blocks of nodes lie far from any one row.
Problem SmoothMap(std::mt19937& random, int side, int nIn) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Problem p;
  p.nIn = nIn;
  p.nMap = side * side;
  std::vector<double> slopeU(nIn), slopeV(nIn), phase(nIn);
  for (int j = 0; j < nIn; ++j) {
    slopeU[j] = unit(random) - 0.5;
    slopeV[j] = unit(random) - 0.5;
    phase[j] = unit(random);
  }
  for (int i = 0; i < p.nMap; ++i) {
    const double u = (i / side) / (side - 1.0);
    const double v = (i % side) / (side - 1.0);
    for (int j = 0; j < nIn; ++j)
      p.nodes.push_back(slopeU[j] * u + slopeV[j] * v + 0.1 * std::sin(6.3 * (u + v + phase[j])));
  }
  return p;
}

TEST(TBestNodeSearch, AgreesWithThePlainLoopWhereBoundsPassOverBlocks) {
  std::mt19937 random(99);
  std::normal_distribution<double> noise(0.0, 0.01);
  for (int nIn : {1, 3, 16, 40}) {
    SCOPED_TRACE(std::to_string(nIn) + " inputs");
    Problem p = SmoothMap(random, 15, nIn);
    // Equal nodes far apart in the node order (so in different blocks): the lower index wins.
    for (int j = 0; j < nIn; ++j) p.nodes[200 * nIn + j] = p.nodes[3 * nIn + j];
    for (int j = 0; j < nIn; ++j) p.nodes[17 * nIn + j] = p.nodes[160 * nIn + j];
    const auto node = [&](int i, int j) { return p.nodes[i * nIn + j]; };
    for (int r = 0; r < 300; ++r) {
      const int a = static_cast<int>(random() % static_cast<unsigned>(p.nMap));
      const int b = static_cast<int>(random() % static_cast<unsigned>(p.nMap));
      for (int j = 0; j < nIn; ++j) {
        switch (r % 6) {
          case 0:  // on a node
            p.rows.push_back(node(a, j));
            break;
          case 1:  // one unit in the last place beside it
            p.rows.push_back(std::nextafter(node(a, j), r % 4 < 2 ? kInf : -kInf));
            break;
          case 2:  // halfway between two nodes: often a tie
            p.rows.push_back(node(a, j) / 2 + node(b, j) / 2);
            break;
          case 3:  // on a duplicated node
            p.rows.push_back(node(r % 12 < 6 ? 200 : 160, j));
            break;
          default:  // near a node
            p.rows.push_back(node(a, j) + noise(random));
        }
      }
    }
    TBestNodeSearch search(p.nIn, p.nMap, p.nodes.data());
    EXPECT_TRUE(search.HasBounds());
    ExpectPlainWinners(p);
  }
}

TEST(TBestNodeSearch, AgreesWithThePlainLoopWhereAFusedMultiplyAddWouldNot) {
  // Nodes (p, q) and (q, p) are equally far from the origin when each term is rounded
  // before it is added, so the lower index wins; fusing the last multiply into the add
  // would make the second nearer. Far nodes make enough blocks for bounds.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(0.1, 1.0);
  int found = 0;
  while (found < 24) {
    const double p = unit(random);
    const double q = unit(random);
    if (!(std::fma(p, p, q * q) < std::fma(q, q, p * p))) continue;
    ++found;
    SCOPED_TRACE("p = " + std::to_string(p) + ", q = " + std::to_string(q));
    Problem problem;
    problem.nIn = 2;
    problem.nMap = 40;
    const int first = static_cast<int>(random() % 39);
    for (int i = 0; i < problem.nMap; ++i) {
      const double far = 10.0 + i;
      problem.nodes.push_back(i == first ? p : i == first + 1 ? q : far);
      problem.nodes.push_back(i == first ? q : i == first + 1 ? p : -far);
    }
    problem.rows = {0.0, 0.0, -0.0, 0.0};
    ASSERT_EQ(Plain(problem, problem.rows.data()), first);
    ExpectPlainWinners(problem);
  }
}

TEST(TBestNodeSearch, HasBoundsOnlyForSeveralBlocksOfFiniteWeights) {
  std::mt19937 random(5);
  Problem p = SmoothMap(random, 8, 4);
  EXPECT_TRUE(TBestNodeSearch(p.nIn, p.nMap, p.nodes.data()).HasBounds());
  EXPECT_FALSE(TBestNodeSearch(p.nIn, 24, p.nodes.data()).HasBounds()) << "three blocks";
  p.nodes[50] = kInf;
  EXPECT_FALSE(TBestNodeSearch(p.nIn, p.nMap, p.nodes.data()).HasBounds());
  p.nodes[50] = kNaN;
  EXPECT_FALSE(TBestNodeSearch(p.nIn, p.nMap, p.nodes.data()).HasBounds());
  // Without bounds every method searches all the same.
  p.rows.assign(p.nodes.begin() + 8, p.nodes.begin() + 12);
  ExpectPlainWinners(p);
}

TEST(TBestNodeSearch, EdgeCases) {
  struct Case {
    const char* name;
    Problem problem;
    int winner;  // of the first row, as the plain loop finds it
  };
  const Case cases[] = {
      {"no nodes", {2, 0, {}, {0.0, 0.0}}, -1},
      {"no inputs: every distance is 0", {0, 3, {}, {}}, -1},
      {"equal distances: the lowest index", {1, 3, {2.0, 0.0, 2.0}, {1.0}}, 0},
      {"a later node nearer by one unit in the last place",
       {1, 10, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, std::nextafter(0.5, 0.0)}, {0.0}},
       9},
      {"a NaN row has no winner", {2, 9, std::vector<double>(18, 0.0), {kNaN, 0.0}}, -1},
      {"distances that overflow have no winner", {1, 2, {-1e200, 1e200}, {0.0}}, -1},
      {"an infinite weight is passed over", {1, 2, {kInf, 3.0}, {0.0}}, 1},
      {"a NaN weight is passed over", {2, 9,
        {kNaN, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, {0.0, 0.0}}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.problem.rows.empty()) {
      EXPECT_EQ(Plain(c.problem, c.problem.rows.data()), c.winner);
      ExpectPlainWinners(c.problem);
    }
  }
  // Without inputs every node is at distance 0: node 0 wins, on every level.
  TBestNodeSearch search(0, 11, static_cast<const double*>(nullptr));
  for (Level level : Levels()) {
    ASSERT_TRUE(search.UseLevel(level));
    std::vector<int> best(5, -7);
    search.FindAll(nullptr, best.size(), 0, best.data());
    EXPECT_EQ(best, std::vector<int>(5, 0)) << Name(level);
  }
}

/// The plain loop on the components of `row` that `mask` marks; -1 when it marks none.
int PlainPresent(const Problem& p, const double* row, const unsigned char* mask) {
  std::vector<int> columns;
  for (int j = 0; j < p.nIn; ++j)
    if (mask[j] != 0) columns.push_back(j);
  if (columns.empty()) return -1;
  std::vector<double> x;
  for (int j : columns) x.push_back(row[j]);
  std::vector<double> w(columns.size());
  return PlainBestNode(x.data(), static_cast<int>(columns.size()), p.nMap, [&](int i) {
    for (std::size_t k = 0; k < columns.size(); ++k) w[k] = p.nodes[i * p.nIn + columns[k]];
    return w.data();
  });
}

TEST(TBestNodeSearch, RowsWithGapsGetThePlainLoopsWinnerOverTheirPresentComponents) {
  // Missing values are NaN or infinite in the rows, so that one read into a sum shows.
  std::mt19937 random(17);
  struct Case {
    const char* name;
    Problem problem;
    double keep;  ///< the share of components present; 0: exactly one per row
  };
  auto scaled = [](Problem p, double by) {
    for (double& w : p.nodes) w *= by;
    for (double& x : p.rows) x *= by;
    return p;
  };
  std::vector<Case> cases = {
      {"near ties, a few gaps", RandomProblem(random, 17, 40, 3200), 0.9},
      {"many gaps", RandomProblem(random, 23, 70, 400), 0.15},
      {"one value a row", RandomProblem(random, 9, 33, 400), 0.0},
      {"large magnitudes (squares overflow)", scaled(RandomProblem(random, 12, 40, 400), 1e153), 0.6},
      {"small magnitudes (squares underflow)", scaled(RandomProblem(random, 12, 40, 400), 1e-160), 0.6},
      {"fewer nodes than a block", RandomProblem(random, 5, 3, 200), 0.5},
  };
  // Nodes (p, q, far) and (q, p, far) tie over the first two components when each term is
  // rounded before it is added; a fused multiply-add would make the second nearer.
  Problem fused{3, 40, {}, {}};
  for (int i = 0; i < 40; ++i) {
    const double far = 10.0 + i;
    const double p = 0.7390851332151607, q = 0.4142135623730951;
    for (double w : {i == 5 ? p : i == 6 ? q : far, i == 5 ? q : i == 6 ? p : -far, 1e300})
      fused.nodes.push_back(w);
  }
  for (int r = 0; r < 50; ++r) fused.rows.insert(fused.rows.end(), {0.0, 0.0, 0.0});
  cases.push_back({"terms rounded one by one", fused, 0.67});
  // Rows on, beside, between and near the nodes of a smooth map, where bounds pass over
  // blocks; equal nodes in different blocks.
  Problem smooth = SmoothMap(random, 15, 16);
  for (int j = 0; j < 16; ++j) smooth.nodes[200 * 16 + j] = smooth.nodes[3 * 16 + j];
  std::normal_distribution<double> noise(0.0, 0.01);
  for (int r = 0; r < 3000; ++r) {
    const int a = static_cast<int>(random() % static_cast<unsigned>(smooth.nMap));
    const int b = static_cast<int>(random() % static_cast<unsigned>(smooth.nMap));
    for (int j = 0; j < 16; ++j) {
      const double w = smooth.nodes[(r % 5 == 3 ? 200 : a) * 16 + j];
      const double row[] = {w, std::nextafter(w, kInf), w / 2 + smooth.nodes[b * 16 + j] / 2, w,
                            w + noise(random)};
      smooth.rows.push_back(row[r % 5]);
    }
  }
  cases.push_back({"rows near the nodes of a smooth map", smooth, 0.8});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Problem& p = c.problem;
    const std::size_t count = p.RowCount();
    std::vector<double> rows = p.rows;
    std::vector<unsigned char> present(rows.size());
    std::bernoulli_distribution keep(c.keep);
    std::uniform_int_distribution<int> column(0, p.nIn - 1);
    for (std::size_t r = 0; r < count; ++r) {
      const int only = column(random);
      for (int j = 0; j < p.nIn; ++j) {
        const std::size_t k = r * p.nIn + j;
        present[k] = (c.keep == 0.0 ? j == only : keep(random)) ? 1 : 0;
        if (r % 11 == 0) present[k] = 0;  // nothing present
        if (present[k] == 0) rows[k] = r % 2 == 0 ? kNaN : kInf;
      }
    }
    std::vector<int> expected(count);
    for (std::size_t r = 0; r < count; ++r)
      expected[r] = PlainPresent(p, rows.data() + r * p.nIn, present.data() + r * p.nIn);
    ASSERT_EQ(expected[0], -1);
    TBestNodeSearch search(p.nIn, p.nMap, p.nodes.data());
    using Method = TBestNodeSearch::Method;
    for (Level level : Levels()) {
      ASSERT_TRUE(search.UseLevel(level));
      for (Method method : {Method::Scan, Method::Bounds, Method::Auto}) {
        search.UseMethod(method);
        for (int threads : {1, 2, 3}) {
          std::vector<int> best(count, -7);
          search.FindAllPresent(rows.data(), present.data(), count,
                                static_cast<std::size_t>(p.nIn), best.data(), threads);
          ASSERT_EQ(best, expected) << Name(level) << ", method " << static_cast<int>(method)
                                    << ", " << threads << " threads";
        }
      }
    }
  }
}

TEST(TBestNodeSearch, ReadsTheWeightsThroughTheAccessor) {
  // weight(i, j) = node i's component j; a node-major table read transposed must agree.
  const std::vector<double> byInput = {0.0, 1.0, 2.0,   // component 0 of nodes 0, 1, 2
                                       0.0, 1.0, 2.0};  // component 1
  TBestNodeSearch search(2, 3, [&](int i, int j) { return byInput[j * 3 + i]; });
  const double row[2] = {1.9, 2.2};
  EXPECT_EQ(search.Find(row), 2);
  EXPECT_EQ(search.Inputs(), 2);
  EXPECT_EQ(search.Nodes(), 3);
}

bool MachineRuns(Level level) {
  const std::vector<Level> levels = Levels();
  return std::find(levels.begin(), levels.end(), level) != levels.end();
}

TEST(TBestNodeSearch, RunsAtTheLevelsTheMachineHasAndRefusesOthers) {
  TBestNodeSearch search(1, 1, std::vector<double>{0.0}.data());
  EXPECT_EQ(Levels().front(), Level::Scalar);
  EXPECT_EQ(Levels().back(), TBestNodeSearch::MachineLevel());
  for (Level level : {Level::Scalar, Level::Avx2, Level::Avx512, Level::Neon}) {
    SCOPED_TRACE(Name(level));
    EXPECT_EQ(TBestNodeSearch::LevelNamed(Name(level)), level);
    ASSERT_TRUE(search.UseLevel(Level::Scalar));
    EXPECT_EQ(search.UseLevel(level), MachineRuns(level));
    EXPECT_EQ(search.GetLevel(), MachineRuns(level) ? level : Level::Scalar);
  }
#if defined(__x86_64__)
  EXPECT_FALSE(MachineRuns(Level::Neon));
#elif defined(__aarch64__)
  EXPECT_EQ(TBestNodeSearch::MachineLevel(), Level::Neon);
#endif
}

TEST(TBestNodeSearch, KartloSimdForcesALevelTheMachineHas) {
  const Level widest = TBestNodeSearch::MachineLevel();
  const struct {
    std::optional<std::string> value;
    Level level;
  } cases[] = {
      {std::nullopt, widest},
      {"scalar", Level::Scalar},
      {"avx2", MachineRuns(Level::Avx2) ? Level::Avx2 : widest},
      {"avx512", MachineRuns(Level::Avx512) ? Level::Avx512 : widest},
      {"neon", MachineRuns(Level::Neon) ? Level::Neon : widest},
      {"", widest},
      {"AVX2", widest},
      {"sse4", widest},
      {"scalar ", widest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? "KARTLO_SIMD=\"" + *c.value + "\"" : "KARTLO_SIMD unset");
    const testenv::ScopedVariable variable("KARTLO_SIMD", c.value);
    EXPECT_EQ(TBestNodeSearch::DefaultLevel(), c.level);
    EXPECT_EQ(TBestNodeSearch(1, 1, std::vector<double>{0.0}.data()).GetLevel(), c.level);
  }
}

TEST(TBestNodeSearch, SpreadsLargeBatchesOverThreadsInRowOrder) {
  // Enough work to pass the threshold for threads: each row's winner is its own node.
  const int nIn = 16;
  const int nMap = 512;
  std::vector<double> nodes(static_cast<std::size_t>(nMap) * nIn);
  for (int i = 0; i < nMap; ++i)
    for (int j = 0; j < nIn; ++j) nodes[i * nIn + j] = i * 0.25 + j;
  const std::size_t rows = 3001;
  std::vector<double> inputs(rows * nIn);
  for (std::size_t r = 0; r < rows; ++r)
    for (int j = 0; j < nIn; ++j) inputs[r * nIn + j] = static_cast<double>(r % nMap) * 0.25 + j;
  TBestNodeSearch search(nIn, nMap, nodes.data());
  for (int threads : {0, 2, 3}) {
    search.UseThreads(threads);
    std::vector<int> best(rows, -7);
    search.FindAll(inputs.data(), rows, nIn, best.data());
    for (std::size_t r = 0; r < rows; ++r)
      ASSERT_EQ(best[r], static_cast<int>(r % nMap)) << "row " << r << ", " << threads;
  }
}

/// A batch large enough for FindAll to share with threads; row r's winner is Winner(r).
struct LargeBatch {
  static constexpr int kIn = 8;
  static constexpr int kMap = 1024;
  static constexpr std::size_t kRows = 2000;
  std::vector<double> nodes;
  std::vector<double> inputs;

  LargeBatch() : nodes(static_cast<std::size_t>(kMap) * kIn), inputs(kRows * kIn) {
    for (int i = 0; i < kMap; ++i)
      for (int j = 0; j < kIn; ++j) nodes[i * kIn + j] = i * 0.5 - j;
    for (std::size_t r = 0; r < kRows; ++r)
      for (int j = 0; j < kIn; ++j) inputs[r * kIn + j] = Winner(r) * 0.5 - j;
  }
  static int Winner(std::size_t r) { return static_cast<int>((r * 7) % kMap); }
  TBestNodeSearch Search() const { return TBestNodeSearch(kIn, kMap, nodes.data()); }
  /// Whether FindAll finds every row's winner, `rounds` times over.
  bool Check(const TBestNodeSearch& search, int rounds = 1) const {
    for (int round = 0; round < rounds; ++round) {
      std::vector<int> best(kRows, -7);
      search.FindAll(inputs.data(), kRows, kIn, best.data());
      for (std::size_t r = 0; r < kRows; ++r)
        if (best[r] != Winner(r)) return false;
    }
    return true;
  }
};

TEST(TBestNodeSearch, BatchesAtOnceOnOneSearchAndAfterAMoveAllFindTheirWinners) {
  // The workers serve one batch at a time, a batch that finds them busy starts its own
  // threads, and a moved-to search keeps working.
  const LargeBatch batch;
  TBestNodeSearch search = batch.Search();
  search.UseThreads(2);
  bool other = false;
  std::thread racer([&] { other = batch.Check(search, 20); });
  const bool mine = batch.Check(search, 20);
  racer.join();
  EXPECT_TRUE(mine);
  EXPECT_TRUE(other);
  TBestNodeSearch moved(std::move(search));
  EXPECT_TRUE(batch.Check(moved, 20));
}

TEST(TBestNodeSearch, AMoveLeavesAnEmptySearchAndASelfMoveChangesNothing) {
  const LargeBatch batch;
  const struct {
    const char* name;
    bool assign;
  } cases[] = {{"moved by construction", false}, {"moved by assignment", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBestNodeSearch source = batch.Search();
    source.UseThreads(2);
    ASSERT_TRUE(batch.Check(source));  // the workers are running
    std::optional<TBestNodeSearch> target;
    if (c.assign) {
      target.emplace(batch.Search());
      target->UseThreads(2);
      ASSERT_TRUE(batch.Check(*target));  // workers that the assignment stops
      *target = std::move(source);
    } else {
      target.emplace(std::move(source));
    }
    EXPECT_TRUE(batch.Check(*target));
    EXPECT_EQ(source.Nodes(), 0);
    EXPECT_EQ(source.Inputs(), 0);
    EXPECT_FALSE(source.HasBounds());
    EXPECT_EQ(source.Find(batch.inputs.data()), -1);
    std::vector<int> best(LargeBatch::kRows, -7);
    source.FindAll(batch.inputs.data(), best.size(), LargeBatch::kIn, best.data());
    EXPECT_EQ(best, std::vector<int>(best.size(), -1));
  }
  TBestNodeSearch search = batch.Search();
  search.UseThreads(2);
  ASSERT_TRUE(batch.Check(search));
  TBestNodeSearch& alias = search;
  search = std::move(alias);
  EXPECT_EQ(search.Nodes(), LargeBatch::kMap);
  EXPECT_TRUE(batch.Check(search));
}

TEST(TBestNodeSearch, AForkedChildSearchesWithoutItsParentsWorkers) {
  const LargeBatch batch;
  auto search = std::make_unique<TBestNodeSearch>(batch.Search());
  search->UseThreads(2);
  ASSERT_TRUE(batch.Check(*search));  // the workers are running
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(20);  // a hang ends the child with SIGALRM
    const bool found = batch.Check(*search, 3);
    search.reset();
    _exit(found ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(batch.Check(*search));
}

/// The chunk hook's orders: which thread throws, and what it saw.
struct HookState {
  std::thread::id caller;
  bool onCaller = true;  ///< throw on the calling thread, else on another
  std::atomic<bool> thrown{false};
  std::atomic<int> inside{0};
  std::atomic<bool> returned{false};
  std::atomic<bool> late{false};
} hookState;

void ThrowingHook(std::size_t) {
  HookState& h = hookState;
  if (h.returned) h.late = true;
  const bool here = std::this_thread::get_id() == h.caller;
  if (here == h.onCaller) {
    h.thrown = true;
    throw std::runtime_error(here ? "on the caller" : "on a worker");
  }
  ++h.inside;
  if (here) {
    // Leaves the chunks to the other thread until it has thrown.
    for (int wait = 0; wait < 10000 && !h.thrown; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // at work when the caller throws
  }
  --h.inside;
}

TEST(TBestNodeSearch, AnExceptionInABatchReachesTheCallerOnceNoThreadWorksOnIt) {
  if (ProcessorCount() < 2) GTEST_SKIP() << "one processor: FindAll uses no other thread";
  const LargeBatch batch;
  TBestNodeSearch search = batch.Search();
  search.UseThreads(2);
  for (const bool onCaller : {true, false}) {
    SCOPED_TRACE(onCaller ? "thrown on the calling thread" : "thrown on a worker");
    HookState& h = hookState;
    h.caller = std::this_thread::get_id();
    h.onCaller = onCaller;
    h.thrown = false;
    h.returned = false;
    h.late = false;
    bestnode::chunkHook = ThrowingHook;
    std::vector<int> best(LargeBatch::kRows, -7);
    try {
      search.FindAll(batch.inputs.data(), LargeBatch::kRows, LargeBatch::kIn, best.data());
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      h.returned = true;
      EXPECT_EQ(h.inside.load(), 0) << "a thread still worked on the batch";
      EXPECT_EQ(std::string(e.what()), onCaller ? "on the caller" : "on a worker");
    }
    bestnode::chunkHook = nullptr;
    EXPECT_FALSE(h.late);
    EXPECT_TRUE(batch.Check(search, 3)) << "the search is usable after the failure";
  }
}

}  // namespace
}  // namespace kartlo
