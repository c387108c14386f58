#include "Pictures/MapPictures.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "KQmessage/TException.h"
#include "Pictures/TMapPicture.h"

namespace kartlo {
namespace {

/// A map with smooth random weights and rows near its nodes, labelled by grid region.
std::unique_ptr<TMapMeasures> Measured(const std::vector<int>& sizes, int rows, unsigned seed,
                                       std::vector<std::string> labels = {"a", "b"}) {
  const TMapGrid grid(sizes);
  std::mt19937_64 random(seed);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<double> weights;
  for (int i = 0; i < grid.Nodes(); ++i) {
    const std::vector<int> c = grid.Coordinates(i);
    weights.push_back(c[0] * 0.2 + noise(random));
    weights.push_back((c.size() > 1 ? c[1] : 0) * 0.2 + noise(random));
  }
  auto m = std::make_unique<TMapMeasures>(grid, 2, weights.data());
  std::vector<double> data;
  std::vector<int> numbers;
  for (int r = 0; r < rows; ++r) {
    const int node = static_cast<int>(random() % static_cast<unsigned>(grid.Nodes()));
    data.push_back(weights[static_cast<std::size_t>(2 * node)] + noise(random));
    data.push_back(weights[static_cast<std::size_t>(2 * node + 1)] + noise(random));
    const int region = grid.Coordinates(node)[0] * static_cast<int>(labels.size()) / sizes[0];
    numbers.push_back(m->LabelNumber(labels[static_cast<std::size_t>(region)]));
  }
  m->AddRows(data.data(), numbers.size(), 2, numbers.data());
  return m;
}

pugi::xml_document Parse(const std::string& svg) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(svg.c_str());
  EXPECT_TRUE(parsed) << parsed.description();
  EXPECT_STREQ(doc.first_child().name(), "svg");
  return doc;
}

std::vector<pugi::xml_node> Cells(const pugi::xml_document& doc) {
  std::vector<pugi::xml_node> cells;
  for (const pugi::xpath_node& n : doc.select_nodes("//g[@class='cells']/rect")) cells.push_back(n.node());
  return cells;
}

const TPictureFiles kFiles{"maps/m.net", "data/d.dat"};

TEST(MapPictures, OneCellPerNodeInRowAndColumnOrder) {
  const std::vector<std::vector<int>> shapes{{2, 2}, {3, 1}, {1, 3}, {5}, {13, 17}, {200, 200}};
  for (const std::vector<int>& sizes : shapes) {
    SCOPED_TRACE(::testing::PrintToString(sizes));
    const auto m = Measured(sizes, 500, 1);
    const TMapPlane plane = TMapPlane::Of(m->Grid(), {});
    std::ostringstream out;
    WriteUMatrixPicture(out, *m, plane, kFiles);
    const pugi::xml_document doc = Parse(out.str());
    const std::vector<pugi::xml_node> cells = Cells(doc);
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(m->Nodes()));
    // Cells run row by row: coordinate 0 down the picture, coordinate 1 across it.
    const int cols = sizes.size() > 1 ? sizes[1] : 1;
    for (std::size_t k = 0; k < cells.size(); k += std::max<std::size_t>(1, cells.size() / 50)) {
      const int node = static_cast<int>(k);
      const std::vector<int> c = m->Grid().Coordinates(node);
      const std::string title = cells[k].child_value("title");
      const std::string where = sizes.size() > 1 ? "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + "): "
                                                 : "(" + std::to_string(c[0]) + "): ";
      EXPECT_EQ(title.rfind(where, 0), 0u) << title;
      if (k + 1 < cells.size() && (node + 1) % cols != 0) {
        EXPECT_LT(cells[k].attribute("x").as_double(), cells[k + 1].attribute("x").as_double());
        EXPECT_EQ(cells[k].attribute("y").as_double(), cells[k + 1].attribute("y").as_double());
      }
      if (k + static_cast<std::size_t>(cols) < cells.size()) {
        EXPECT_LT(cells[k].attribute("y").as_double(), cells[k + static_cast<std::size_t>(cols)].attribute("y").as_double());
      }
    }
  }
}

TEST(MapPictures, TheScaleSpansExactlyTheValuesShown) {
  const auto m = Measured({9, 11}, 400, 2);
  const TMapPlane plane = TMapPlane::Of(m->Grid(), {});
  struct Case {
    const char* name;
    std::function<void(std::ostream&)> draw;
    std::vector<double> values;
  };
  std::vector<double> hitValues;
  for (long long h : m->Hits()) {
    if (h > 0) hitValues.push_back(static_cast<double>(h));  // nodes never hit are grey
  }
  const Case cases[] = {
      {"U-matrix", [&](std::ostream& o) { WriteUMatrixPicture(o, *m, plane, kFiles); }, m->UMatrix()},
      {"hits", [&](std::ostream& o) { WriteHitsPicture(o, *m, plane, kFiles); }, hitValues},
      {"component 2", [&](std::ostream& o) { WriteComponentPicture(o, *m, plane, kFiles, 1); },
       m->ComponentPlane(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    c.draw(out);
    const pugi::xml_document doc = Parse(out.str());
    const pugi::xml_node scale = doc.select_node("//g[@class='scale']").node();
    ASSERT_TRUE(scale);
    const double min = *std::min_element(c.values.begin(), c.values.end());
    const double max = *std::max_element(c.values.begin(), c.values.end());
    EXPECT_EQ(std::strtod(scale.attribute("data-min").value(), nullptr), min);
    EXPECT_EQ(std::strtod(scale.attribute("data-max").value(), nullptr), max);
    EXPECT_EQ(std::string(scale.select_node(".//text[@class='scale-min']").node().child_value()),
              c.name == std::string("hits") ? std::to_string(static_cast<long long>(min)) : FormatValue(min, 4));
    EXPECT_EQ(std::string(scale.select_node(".//text[@class='scale-max']").node().child_value()),
              c.name == std::string("hits") ? std::to_string(static_cast<long long>(max)) : FormatValue(max, 4));
    // The smallest value is the scale's darkest colour, the largest its lightest.
    std::vector<std::string> fills;
    for (const pugi::xml_node& cell : Cells(doc)) fills.emplace_back(cell.attribute("fill").value());
    EXPECT_NE(std::find(fills.begin(), fills.end(), "#440154"), fills.end());
    EXPECT_NE(std::find(fills.begin(), fills.end(), "#fde725"), fills.end());
    // The bar's gradient is the picture's own.
    const std::string gradient = doc.select_node("//linearGradient").node().attribute("id").value();
    EXPECT_EQ(std::string(doc.select_node("//rect[@class='bar']").node().attribute("fill").value()),
              "url(#" + gradient + ")");
  }
}

TEST(MapPictures, ScalesOfOddRangesAreDrawn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> values;
    const char* min;  // null: no scale bar
    const char* max;
    std::size_t grey;
  };
  const Case cases[] = {
      {"one value", {2, 2, 2, 2}, "2", "2", 0},
      {"values too close to tick", {1e16, 1e16 + 2, 1e16, 1e16}, "1e+16", "10000000000000002", 0},
      {"not numbers", {nan, inf, -inf, 0.5}, "0.5", "0.5", 3},
      {"nothing but NaN", {nan, nan, nan, nan}, nullptr, nullptr, 4},
      {"tiny", {1e-300, 3e-300, 2e-300, 0}, "0", "3e-300", 0},
  };
  const TMapPlane plane = TMapPlane::Of(TMapGrid({2, 2}), {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TValuePicture p;
    p.title = {"odd"};
    p.values = c.values;
    std::ostringstream out;
    WriteValuePicture(out, plane, p);
    const pugi::xml_document doc = Parse(out.str());
    const pugi::xml_node scale = doc.select_node("//g[@class='scale']").node();
    EXPECT_STREQ(scale.attribute("data-min").value(), c.min ? c.min : "");
    EXPECT_STREQ(scale.attribute("data-max").value(), c.max ? c.max : "");
    EXPECT_EQ(static_cast<bool>(scale.select_node(".//rect[@class='bar']")), c.min != nullptr);
    std::size_t grey = 0;
    for (const pugi::xml_node& cell : Cells(doc)) grey += std::string(cell.attribute("fill").value()) == "#cccccc";
    EXPECT_EQ(grey, c.grey);
  }
}

TEST(MapPictures, NodesNeverHitAreGreyAndNamed) {
  const auto m = Measured({6, 6}, 20, 3);
  ASSERT_GT(m->NodesNeverHit(), 0);
  std::ostringstream out;
  WriteHitsPicture(out, *m, TMapPlane::Of(m->Grid(), {}), kFiles);
  const pugi::xml_document doc = Parse(out.str());
  const std::vector<pugi::xml_node> cells = Cells(doc);
  for (int node = 0; node < m->Nodes(); ++node) {
    const bool grey = std::string(cells[static_cast<std::size_t>(node)].attribute("fill").value()) == "#cccccc";
    EXPECT_EQ(grey, m->Hits()[static_cast<std::size_t>(node)] == 0) << node;
  }
  EXPECT_STREQ(doc.select_node("//rect[@class='special']/following-sibling::text").node().child_value(),
               "never hit");
  const std::string title = doc.select_node("//text").node().child_value();
  EXPECT_EQ(title, "Hits of data/d.dat on maps/m.net");
}

TEST(MapPictures, LabelMapHasAColourPerLabelAndALegend) {
  const auto m = Measured({8, 8}, 600, 4, {"setosa", "versicolor", "<v&\xFF>"});
  std::ostringstream out;
  WriteLabelPicture(out, *m, TMapPlane::Of(m->Grid(), {}), kFiles);
  const pugi::xml_document doc = Parse(out.str());
  std::vector<std::string> legend;
  for (const pugi::xpath_node& n : doc.select_nodes("//g[@class='legend']/rect[@class='category']/following-sibling::text[1]"))
    legend.emplace_back(n.node().child_value());
  ASSERT_EQ(legend.size(), 3u);
  std::vector<long long> nodesOf(3, 0);
  const std::vector<pugi::xml_node> cells = Cells(doc);
  for (int node = 0; node < m->Nodes(); ++node) {
    const TMapMeasures::TNodeLabel label = m->NodeLabel(node);
    const std::string fill = cells[static_cast<std::size_t>(node)].attribute("fill").value();
    if (label.label < 0) {
      EXPECT_EQ(fill, "#cccccc") << node;
      continue;
    }
    ++nodesOf[static_cast<std::size_t>(label.label)];
    if (label.count == label.total) {
      EXPECT_EQ(fill, HexColour(CategoryColour(label.label))) << node;
    }
  }
  // In order of first appearance in the data, bad bytes of a label made good.
  for (std::size_t k = 0; k < 3; ++k) {
    std::string name = m->LabelNames()[k];
    if (name == "<v&\xFF>") name = "<v&\xEF\xBF\xBD>";
    EXPECT_EQ(legend[k], name + " (" + std::to_string(nodesOf[k]) + " nodes)");
  }
}

TEST(MapPictures, GridsOfMoreDimensionsAreShownSliceBySlice) {
  const auto m = Measured({4, 3, 2, 5}, 300, 5);
  const TMapPlane plane = TMapPlane::Of(m->Grid(), {1, 3});
  ASSERT_EQ(plane.rows, 4);
  ASSERT_EQ(plane.cols, 3);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int coords[] = {r, c, 1, 3};
      EXPECT_EQ(plane.nodes[static_cast<std::size_t>(r * 3 + c)], m->Grid().Index(coords));
    }
  }
  std::ostringstream out;
  WriteUMatrixPicture(out, *m, plane, kFiles);
  const pugi::xml_document doc = Parse(out.str());
  EXPECT_EQ(Cells(doc).size(), 12u);
  EXPECT_NE(out.str().find("slice coordinates 2 to 3 = 1, 3"), std::string::npos);

  struct Case {
    std::vector<int> sizes;
    std::vector<int> slice;
    const char* message;
  };
  const Case cases[] = {
      {{4, 3, 2, 5}, {}, "The grid has 4 dimensions and a picture shows two: it needs the coordinates of dimensions 2 to 3 (2 values)"},
      {{4, 3, 2}, {0, 0}, "The grid has 3 dimensions and a picture shows two: it needs the coordinate of dimension 2 (1 value)"},
      {{4, 3, 2}, {2}, "Coordinate 2 of the slice is 2 but must be 0 to 1"},
      {{4, 3}, {0}, "The grid has 2 dimensions: a picture shows it whole, without a slice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      TMapPlane::Of(TMapGrid(c.sizes), c.slice);
      ADD_FAILURE() << "accepted";
    } catch (const TException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace kartlo
