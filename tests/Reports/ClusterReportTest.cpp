// The clusters of nodes in the text, CSV and JSON reports.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "Reports/CsvReport.h"
#include "Reports/JsonReport.h"
#include "Reports/TextReport.h"

namespace kartlo {
namespace {

// The fixture is a 2 x 2 map of two inputs whose nodes hold (0,0), (0,1), (2,0) and (2,2), split
// into clusters 0, 0, 1, 1. No data file is set, so the reports carry no hits or label columns.
struct ClusterReport : ::testing::Test {
  const std::vector<double> weights{0, 0, 0, 1, 2, 0, 2, 2};
  // Members are built in declaration order, so weights must stay above measures, which reads
  // weights.data().
  const TMapMeasures measures{TMapGrid({2, 2}), 2, weights.data()};
  TInspection in;
  ClusterReport() {
    in.measures = &measures;
    in.mapFile = "m.net";
    in.clusters = {0, 0, 1, 1};
  }
};

TEST_F(ClusterReport, TextHasTheCountsAndATableOfClusters) {
  // Each pair is a cluster count and its Davies-Bouldin index, printed in this order on the index
  // line.
  in.clusterIndices = {{2, 0.25}, {3, 0.5}};
  std::ostringstream out;
  WriteTextReport(out, in);
  EXPECT_NE(out.str().find("clusters              2 (2, 2 nodes; Ward's method on the weights, merging grid "
                           "neighbours only)\nDavies-Bouldin index  2: 0.25, 3: 0.5 (least chosen)\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("clusters (each node's cluster; rows are coordinate 0, columns coordinate 1)\n"
                           "   0  1\n0  0  0\n1  1  1\n"),
            std::string::npos)
      << out.str();
}

TEST_F(ClusterReport, CsvAndJsonGiveEveryNodeItsCluster) {
  std::ostringstream csv;
  WriteCsvReport(csv, in);
  // Without data the CSV has only coordinates, the U-matrix at full precision and the cluster as
  // its last column. For example, node 1 gets (1 + √5)/2.
  EXPECT_EQ(csv.str(),
            "node,c0,c1,umatrix,cluster\n0,0,0,1.5,0\n1,0,1,1.618033988749895,0\n"
            "2,1,0,2,1\n3,1,1,2.118033988749895,1\n");
  std::ostringstream json;
  WriteJsonReport(json, in);
  const nlohmann::json report = nlohmann::json::parse(json.str());
  EXPECT_EQ(report["clusters"]["count"], 2);
  // clusterIndices is left empty here, so the index is null while the count is still given.
  EXPECT_TRUE(report["clusters"]["davies_bouldin"].is_null());
  for (int node = 0; node < 4; ++node) EXPECT_EQ(report["nodes"][node]["cluster"], node / 2);

  // With no clusters at all, the JSON's clusters entry is null and the nodes lose their cluster
  // key, rather than getting a null one.
  in.clusters.clear();
  std::ostringstream without;
  WriteJsonReport(without, in);
  EXPECT_TRUE(nlohmann::json::parse(without.str())["clusters"].is_null());
  EXPECT_FALSE(nlohmann::json::parse(without.str())["nodes"][0].contains("cluster"));
}

}  // namespace
}  // namespace kartlo
