// kartlo-inspect's exact best and second-best nodes: the plain scan of every node against
// TBestTwoSearch (a bound from the fast search's winner and its neighbours, tiles of the grid
// passed over), on one and two threads, for rows near the nodes of a smooth map.
//   build/bench/bench/kartlo_bench --benchmark_filter=BestTwo

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Search/TBestTwoSearch.h"

namespace {

using kartlo::TBestTwo;

constexpr int kRows = 2048;

struct Problem {
  kartlo::TMapGrid grid;
  int inputs;
  std::vector<double> weights;
  std::vector<double> rows;
};

/// A side x side map whose weights vary smoothly over the grid (as a trained map's do), and
/// rows near randomly chosen nodes.
const Problem& GetProblem(int side, int inputs) {
  static std::map<std::pair<int, int>, Problem> cache;
  const auto key = std::make_pair(side, inputs);
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  Problem p{kartlo::TMapGrid({side, side}), inputs, {}, {}};
  std::mt19937_64 random(2024);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.2 / side);
  std::vector<double> a(static_cast<std::size_t>(inputs)), b(a), phase(a);
  for (int j = 0; j < inputs; ++j) {
    a[static_cast<std::size_t>(j)] = unit(random) - 0.5;
    b[static_cast<std::size_t>(j)] = unit(random) - 0.5;
    phase[static_cast<std::size_t>(j)] = unit(random);
  }
  for (int i = 0; i < side * side; ++i) {
    const double u = (i / side) / (side - 1.0);
    const double v = (i % side) / (side - 1.0);
    for (std::size_t j = 0; j < a.size(); ++j)
      p.weights.push_back(a[j] * u + b[j] * v + 0.1 * std::sin(6.28318 * (u + v + phase[j])));
  }
  for (int r = 0; r < kRows; ++r) {
    const int node = static_cast<int>(random() % static_cast<unsigned>(side * side));
    for (int j = 0; j < inputs; ++j)
      p.rows.push_back(p.weights[static_cast<std::size_t>(node * inputs + j)] + noise(random));
  }
  return cache.emplace(key, std::move(p)).first->second;
}

/// Every node summed whole, in index order.
void BestTwoPlain(benchmark::State& state, int side, int inputs) {
  const Problem& p = GetProblem(side, inputs);
  const int nodes = side * side;
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      const double* row = p.rows.data() + static_cast<std::size_t>(r * inputs);
      TBestTwo t;
      for (int i = 0; i < nodes; ++i) {
        const double* w = p.weights.data() + static_cast<std::size_t>(i * inputs);
        double sum = 0.0;
        for (int j = 0; j < inputs; ++j) {
          const double diff = row[j] - w[j];
          sum = sum + diff * diff;
        }
        if (sum < t.bestDistance) {
          t.second = t.best;
          t.secondDistance = t.bestDistance;
          t.best = i;
          t.bestDistance = sum;
        } else if (sum < t.secondDistance) {
          t.second = i;
          t.secondDistance = sum;
        }
      }
      benchmark::DoNotOptimize(t);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BestTwo(benchmark::State& state, int side, int inputs, int threads) {
  const Problem& p = GetProblem(side, inputs);
  kartlo::TBestTwoSearch search(p.grid, inputs, p.weights.data());
  search.UseThreads(threads);
  std::vector<TBestTwo> out(kRows);
  for (auto _ : state) {
    search.FindAll(p.rows.data(), kRows, static_cast<std::size_t>(inputs), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

#define KARTLO_BEST_TWO_CASES(NAME, SIDE, INPUTS)                                              \
  BENCHMARK_CAPTURE(BestTwoPlain, NAME, SIDE, INPUTS)->UseRealTime()->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BestTwo, NAME/1thread, SIDE, INPUTS, 1)->UseRealTime()->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BestTwo, NAME/2threads, SIDE, INPUTS, 2)->UseRealTime()->Unit(benchmark::kMillisecond)

KARTLO_BEST_TWO_CASES(map200x200_in8_near, 200, 8);
KARTLO_BEST_TWO_CASES(map40x40_in64_near, 40, 64);
KARTLO_BEST_TWO_CASES(map6x6_in4_near, 6, 4);

}  // namespace
