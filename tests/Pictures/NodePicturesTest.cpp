// The pictures of what a map's nodes hold: their clusters and their label composition.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Pictures/ClusterPicture.h"
#include "Pictures/CompositionPicture.h"
#include "Pictures/MapPictures.h"

namespace kartlo {
namespace {

/// A 2 x 2 map with rows: node 0 holds a, a, b; node 1 b; node 2 none; node 3 c.
TMapMeasures Measured() {
  const std::vector<double> weights{0, 0, 0, 1, 1, 0, 1, 1};
  TMapMeasures m(TMapGrid({2, 2}), 2, weights.data());
  const std::vector<double> rows{0, 0, 0.1, 0, 0, 0.1, 0, 1, 1, 1};
  std::vector<int> labels;
  for (const char* text : {"a", "a", "b", "b", "c"}) labels.push_back(m.LabelNumber(text));
  m.AddRows(rows.data(), 5, 2, labels.data());
  return m;
}

pugi::xml_document Parse(const std::string& svg) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(svg.c_str()));
  return doc;
}

TEST(NodePictures, CompositionPartsAreAsWideAsTheirSharesInTheLabelMapsColours) {
  const TMapMeasures m = Measured();
  const TMapPlane plane = TMapPlane::Of(m.Grid(), {});
  std::ostringstream composition, labels;
  WriteCompositionPicture(composition, m, plane, {"m.net", "d.csv"});
  WriteLabelPicture(labels, m, plane, {"m.net", "d.csv"});
  const pugi::xml_document doc = Parse(composition.str());
  const pugi::xml_document labelDoc = Parse(labels.str());
  // The label map's colour of each label, from its legend.
  std::map<std::string, std::string> colour;
  for (const auto& entry : labelDoc.select_nodes("//g[@class='legend']/rect[@class='category']")) {
    const std::string text = entry.node().next_sibling("text").child_value();
    colour[text.substr(0, text.find(' '))] = entry.node().attribute("fill").value();
  }
  ASSERT_EQ(colour.size(), 3u);
  const auto parts = doc.select_nodes("//g[@class='parts']");
  ASSERT_EQ(parts.size(), 3u);  // node 2 holds no rows
  std::vector<std::pair<std::string, double>> first;
  for (const pugi::xml_node rect : parts.first().node().children("rect"))
    first.emplace_back(rect.attribute("fill").value(), rect.attribute("width").as_double());
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].first, colour["a"]);
  EXPECT_EQ(first[1].first, colour["b"]);
  EXPECT_NEAR(first[0].second, 2 * first[1].second, 0.02);
  EXPECT_EQ(parts[2].node().child("rect").attribute("fill").value(), colour["c"]);
}

TEST(NodePictures, ClusterLinesPartNeighboursInDifferentClusters) {
  const TMapMeasures m = Measured();
  const TMapPlane plane = TMapPlane::Of(m.Grid(), {});
  struct Case {
    std::vector<int> clusters;
    std::size_t lines;
  };
  for (const Case& c : {Case{{0, 0, 0, 0}, 0}, Case{{0, 0, 1, 1}, 2}, Case{{0, 1, 2, 3}, 4}, Case{{0, 1, 1, 1}, 2}}) {
    std::ostringstream svg;
    WriteClusterPicture(svg, m, plane, {"m.net", ""}, c.clusters);
    const pugi::xml_document doc = Parse(svg.str());
    EXPECT_EQ(doc.select_nodes("//g[@class='borders']/line").size(), c.lines);
    EXPECT_EQ(doc.select_nodes("//g[@class='share-key']").size(), 0u);
    EXPECT_EQ(doc.select_nodes("//g[@class='legend']/rect[@class='category']").size(),
              static_cast<std::size_t>(c.clusters.back() + 1));
  }
}

TEST(NodePictures, HexagonalCompositionPartsFillTheWholeHexagon) {
  // A node of a hexagonal map holding a, a, b: its parts run from point to point of its
  // hexagon and are cut to its shape, so that the shares read as areas.
  const std::vector<double> weights{0, 0, 5, 5};
  TMapMeasures m(TMapGrid({2, 1}, TLattice::Hexagonal), 2, weights.data());
  const std::vector<double> rows{0, 0, 0.1, 0, 0, 0.1};
  std::vector<int> labels;
  for (const char* text : {"a", "a", "b"}) labels.push_back(m.LabelNumber(text));
  m.AddRows(rows.data(), 3, 2, labels.data());
  std::ostringstream svg;
  WriteCompositionPicture(svg, m, TMapPlane::Of(m.Grid(), {}), {"m.net", "d.csv"});
  const pugi::xml_document doc = Parse(svg.str());
  const pugi::xml_node parts = doc.select_node("//g[@class='parts']").node();
  ASSERT_TRUE(parts);
  const std::string clip = parts.attribute("clip-path").value();
  ASSERT_EQ(clip.rfind("url(#", 0), 0u);
  const pugi::xml_node shape =
      doc.select_node(("//clipPath[@id='" + clip.substr(5, clip.size() - 6) + "']/polygon").c_str()).node();
  ASSERT_TRUE(shape);
  double top = 1e9, bottom = -1e9;
  std::istringstream points(shape.attribute("points").value());
  for (std::string point; points >> point;) {
    const double y = std::stod(point.substr(point.find(',') + 1));
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  for (const pugi::xml_node rect : parts.children("rect")) {
    EXPECT_NEAR(rect.attribute("y").as_double(), top, 0.02);  // numbers of two decimals
    EXPECT_NEAR(rect.attribute("height").as_double(), bottom - top, 0.02);
  }
}

TEST(NodePictures, HexagonalClusterLinesRunAlongTheSidesTheCellsShare) {
  // A 3 x 2 hexagonal map, every node a cluster of its own: every pair of neighbours (two
  // in each row, five between the rows) is parted by one line from corner to corner.
  const std::vector<double> weights{0, 1, 2, 3, 4, 5};
  const TMapMeasures m(TMapGrid({3, 2}, TLattice::Hexagonal), 1, weights.data());
  const TMapPlane plane = TMapPlane::Of(m.Grid(), {});
  std::ostringstream svg;
  WriteClusterPicture(svg, m, plane, {"m.net", ""}, {0, 1, 2, 3, 4, 5});
  const pugi::xml_document doc = Parse(svg.str());
  std::vector<std::pair<double, double>> corners;
  for (const auto& polygon : doc.select_nodes("//polygon")) {
    std::istringstream points(polygon.node().attribute("points").value());
    for (std::string point; points >> point;) {
      const std::size_t comma = point.find(',');
      corners.emplace_back(std::stod(point.substr(0, comma)), std::stod(point.substr(comma + 1)));
    }
  }
  ASSERT_EQ(corners.size(), 36u);
  // Cells are drawn with a gap between them: a line's end lies within it of a cell's corner.
  const auto nearCorner = [&](double x, double y) {
    for (const auto& [cx, cy] : corners)
      if (std::hypot(cx - x, cy - y) < 2.5) return true;
    return false;
  };
  const auto lines = doc.select_nodes("//g[@class='borders']/line");
  EXPECT_EQ(lines.size(), 9u);
  for (const auto& line : lines) {
    const pugi::xml_node l = line.node();
    EXPECT_TRUE(nearCorner(l.attribute("x1").as_double(), l.attribute("y1").as_double()));
    EXPECT_TRUE(nearCorner(l.attribute("x2").as_double(), l.attribute("y2").as_double()));
  }
}

}  // namespace
}  // namespace kartlo
