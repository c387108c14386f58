#include "Training/TMapInitialiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Training/TPrincipalDirections.h"
#include "Training/TSeededRandom.h"

namespace kartlo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TRowMatrix Matrix(int columns, const std::vector<double>& values) {
  TRowMatrix m(columns);
  m.AppendRows(values.data(), values.size() / static_cast<std::size_t>(columns));
  return m;
}

TEST(TMapInitialiser, RandomWeightsLieWithinEachColumnsRange) {
  const TRowMatrix rows = Matrix(3, {1, 10, kNaN,  //
                                     3, -10, kNaN,  //
                                     2, kNaN, kNaN});
  const TMapGrid grid({4, 5});
  TSeededRandom random(9), again(9), check(9);
  const std::vector<double> w = TMapInitialiser::Random(rows, grid, random);
  ASSERT_EQ(w.size(), 60U);
  for (int node = 0; node < 20; ++node) {
    const double u0 = check.Uniform(), u1 = check.Uniform();
    check.Uniform();
    EXPECT_EQ(w[static_cast<std::size_t>(node * 3)], 1 + u0 * (3 - 1));
    EXPECT_EQ(w[static_cast<std::size_t>(node * 3 + 1)], -10 + u1 * (10 - -10));
    EXPECT_EQ(w[static_cast<std::size_t>(node * 3 + 2)], 0.0);  // a column without values
  }
  EXPECT_EQ(TMapInitialiser::Random(rows, grid, again), w);
}

// Points on a line through (1, 2, 3) along (3, 4, 0)/5, symmetric about the centre: the first
// direction is that line, its deviation the root of the mean squared offset, and the linear
// initialisation spreads the grid's longer dimension from −dev to +dev along it.
TEST(TMapInitialiser, LinearSpreadsTheNodesAlongThePrincipalDirections) {
  std::vector<double> values;
  for (int k = -3; k <= 3; ++k) {
    values.insert(values.end(), {1 + 0.6 * k, 2 + 0.8 * k, 3.0});
  }
  const TRowMatrix rows = Matrix(3, values);
  for (int threads : {1, 2}) {
    const TPrincipalDirections pca = TPrincipalDirections::Of(rows, 2, threads, 2);
    EXPECT_NEAR(pca.mean[0], 1, 1e-15);
    EXPECT_NEAR(pca.mean[1], 2, 1e-15);
    EXPECT_EQ(pca.mean[2], 3);
    EXPECT_NEAR(pca.directions[0][0], 0.6, 1e-12);
    EXPECT_NEAR(pca.directions[0][1], 0.8, 1e-12);
    EXPECT_NEAR(pca.directions[0][2], 0.0, 1e-12);
    EXPECT_NEAR(pca.deviations[0], 2.0, 1e-12);  // √((9+4+1+0+1+4+9)/7·1)
    EXPECT_NEAR(pca.deviations[1], 0.0, 1e-7);
  }

  const TMapGrid grid({2, 5});  // dimension 1 is the longer one
  const std::vector<double> w = TMapInitialiser::Linear(rows, grid, 1, 4096);
  for (int c = 0; c < 5; ++c) {
    const double t = 2.0 * c / 4 - 1;
    for (int r = 0; r < 2; ++r) {
      const std::size_t node = static_cast<std::size_t>(r * 5 + c);
      EXPECT_NEAR(w[node * 3], 1 + t * 2 * 0.6, 1e-7);
      EXPECT_NEAR(w[node * 3 + 1], 2 + t * 2 * 0.8, 1e-7);
      EXPECT_NEAR(w[node * 3 + 2], 3, 1e-7);
    }
  }
}

TEST(TPrincipalDirections, SameBitsForAnyThreadCountAndWithMissingValues) {
  TSeededRandom random(5);
  std::vector<double> values;
  for (int r = 0; r < 5000; ++r) {
    const double a = random.Uniform(), b = random.Uniform();
    values.insert(values.end(), {a + b, a - b, random.Uniform() < 0.1 ? kNaN : 2 * a, b});
  }
  const TRowMatrix rows = Matrix(4, values);
  const TPrincipalDirections one = TPrincipalDirections::Of(rows, 3, 1, 256);
  for (int threads : {2, 3}) {
    const TPrincipalDirections many = TPrincipalDirections::Of(rows, 3, threads, 256);
    EXPECT_EQ(many.mean, one.mean);
    EXPECT_EQ(many.directions, one.directions);
    EXPECT_EQ(many.deviations, one.deviations);
  }
  // Unit vectors, orthogonal, by decreasing deviation, the largest component positive.
  for (std::size_t m = 0; m < 3; ++m) {
    double norm = 0;
    double largest = 0;
    for (double x : one.directions[m]) {
      norm += x * x;
      if (std::fabs(x) > std::fabs(largest)) largest = x;
    }
    EXPECT_NEAR(norm, 1, 1e-12);
    EXPECT_GT(largest, 0);
    if (m > 0) {
      EXPECT_LE(one.deviations[m], one.deviations[m - 1]);
    }
    for (std::size_t k = 0; k < m; ++k) {
      double dot = 0;
      for (std::size_t j = 0; j < 4; ++j) dot += one.directions[m][j] * one.directions[k][j];
      EXPECT_NEAR(dot, 0, 1e-9);
    }
  }
}

TEST(TPrincipalDirections, ConstantDataHasNoDirection) {
  const TRowMatrix rows = Matrix(2, {1, 2, 1, 2, 1, 2});
  const TPrincipalDirections pca = TPrincipalDirections::Of(rows, 2, 1, 4096);
  EXPECT_EQ(pca.directions, (std::vector<std::vector<double>>{{0, 0}, {0, 0}}));
  EXPECT_EQ(pca.deviations, (std::vector<double>{0, 0}));
  const std::vector<double> w = TMapInitialiser::Linear(rows, TMapGrid({3, 3}), 1, 4096);
  for (std::size_t i = 0; i < w.size(); i += 2) {
    EXPECT_EQ(w[i], 1);
    EXPECT_EQ(w[i + 1], 2);
  }
}

// Rows wider than the covariance table takes are searched row by row: points spread along
// two known orthogonal directions of 80 columns give those directions and their deviations,
// to the bit alike on any thread count, with missing values too; rank-one data leaves the
// second direction zero rather than a direction of rounding noise.
TEST(TPrincipalDirections, WideRowsWithoutATable) {
  const int n = TPrincipalDirections::kTableColumns + 16;
  const double c = 1 / std::sqrt(static_cast<double>(n));  // unit vectors of ±c
  std::vector<double> first(static_cast<std::size_t>(n)), second(first.size());
  for (std::size_t j = 0; j < first.size(); ++j) {
    first[j] = j % 2 == 0 ? c : -c;
    second[j] = j < first.size() / 2 ? c : -c;
  }
  const auto rowsOf = [&](double spread2, double missing) {
    TSeededRandom random(8);
    TRowMatrix rows(n);
    std::vector<double> row(first.size());
    for (int k = -20; k <= 20; ++k) {
      for (int l : {-1, 1}) {
        for (std::size_t j = 0; j < row.size(); ++j) {
          row[j] = 1.0 + k * first[j] + l * spread2 * second[j];
          if (random.Uniform() < missing) row[j] = kNaN;
        }
        rows.AppendRows(row.data(), 1);
      }
    }
    return rows;
  };
  const TRowMatrix rows = rowsOf(4.0, 0.0);
  const TPrincipalDirections pca = TPrincipalDirections::Of(rows, 2, 1, 16);
  // Every component is as large as every other: the sign is rounding's choice.
  const double sign0 = pca.directions[0][0] * first[0] > 0 ? 1 : -1;
  const double sign1 = pca.directions[1][0] * second[0] > 0 ? 1 : -1;
  for (std::size_t j = 0; j < first.size(); ++j) {
    EXPECT_NEAR(pca.mean[j], 1.0, 1e-12);
    EXPECT_NEAR(sign0 * pca.directions[0][j], first[j], 1e-9);
    EXPECT_NEAR(sign1 * pca.directions[1][j], second[j], 1e-9);
  }
  EXPECT_NEAR(pca.deviations[0], std::sqrt(140.0), 1e-9);  // the mean of k² over −20 … 20
  EXPECT_NEAR(pca.deviations[1], 4.0, 1e-9);

  const TPrincipalDirections line = TPrincipalDirections::Of(rowsOf(0.0, 0.0), 2, 2, 16);
  EXPECT_EQ(line.directions[1], std::vector<double>(first.size(), 0.0));
  EXPECT_EQ(line.deviations[1], 0.0);

  const TRowMatrix gaps = rowsOf(4.0, 0.05);
  const TPrincipalDirections one = TPrincipalDirections::Of(gaps, 2, 1, 16);
  for (int threads : {2, 3}) {
    const TPrincipalDirections many = TPrincipalDirections::Of(gaps, 2, threads, 16);
    EXPECT_EQ(many.mean, one.mean);
    EXPECT_EQ(many.directions, one.directions);
    EXPECT_EQ(many.deviations, one.deviations);
  }
}

}  // namespace
}  // namespace kartlo
