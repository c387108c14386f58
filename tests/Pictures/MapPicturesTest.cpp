/*
 * Checks the SVG pictures drawn from a measured map: U-matrix, hits, label map, component planes
 * and free value pictures. Two helpers build a TMapMeasures, one from weights that follow node
 * coordinates plus noise and one with rows placed exactly on chosen nodes. Each test writes a
 * picture into a string stream, parses it with pugixml and finds elements by their class through
 * XPath. The tests cover cell order and layout, hexagonal geometry against grid adjacency, colour
 * scales and their limits, grey for nodes without values, label legends, share bars, text fitting,
 * titles, slices of grids with more than two dimensions, and number formatting.
 */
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
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KQmessage/TException.h"
#include "Pictures/TMapPicture.h"

namespace kartlo {
namespace {

/// A map with smooth random weights and rows near its nodes, labelled by grid region.
std::unique_ptr<TMapMeasures> Measured(const std::vector<int>& sizes, int rows, unsigned seed,
                                       std::vector<std::string> labels = {"a", "b"},
                                       TLattice lattice = TLattice::Rectangular,
                                       TTopology topology = TTopology::Flat) {
  const TMapGrid grid(sizes, lattice, topology);
  std::mt19937_64 random(seed);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<double> weights;
  for (int i = 0; i < grid.Nodes(); ++i) {
    const std::vector<int> c = grid.Coordinates(i);
    // Weights rise by 0.2 per step of coordinates 0 and 1, so neighbouring nodes get near weights
    // and the map is smooth. A one-dimensional grid gets 0 for its second component.
    weights.push_back(c[0] * 0.2 + noise(random));
    weights.push_back((c.size() > 1 ? c[1] : 0) * 0.2 + noise(random));
  }
  // The map has 2 components per node, read from the flat weights array.
  auto m = std::make_unique<TMapMeasures>(grid, 2, weights.data());
  std::vector<double> data;
  std::vector<int> numbers;
  for (int r = 0; r < rows; ++r) {
    // Each row picks a random node and lies near that node's weights, off by noise of deviation
    // 0.05.
    const int node = static_cast<int>(random() % static_cast<unsigned>(grid.Nodes()));
    data.push_back(weights[static_cast<std::size_t>(2 * node)] + noise(random));
    data.push_back(weights[static_cast<std::size_t>(2 * node + 1)] + noise(random));
    // The label splits coordinate 0 into equal regions. With 2 labels and sizes[0] = 6,
    // coordinates 0–2 give 0 and 3–5 give 1. The region is always below labels.size() because the
    // coordinate is below sizes[0].
    const int region = grid.Coordinates(node)[0] * static_cast<int>(labels.size()) / sizes[0];
    numbers.push_back(m->LabelNumber(labels[static_cast<std::size_t>(region)]));
  }
  // The rows are added all at once: numbers.size() rows of 2 values, each with its label number.
  m->AddRows(data.data(), numbers.size(), 2, numbers.data());
  return m;
}

pugi::xml_document Parse(const std::string& svg) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(svg.c_str());
  // A failed parse is reported with pugixml's description, but the document is still returned and
  // the root checked.
  EXPECT_TRUE(parsed) << parsed.description();
  EXPECT_STREQ(doc.first_child().name(), "svg");
  return doc;
}

std::vector<pugi::xml_node> Cells(const pugi::xml_document& doc) {
  std::vector<pugi::xml_node> cells;
  // Only rect cells are collected, so a hexagonal picture, whose cells are polygons, yields none.
  for (const pugi::xpath_node& n : doc.select_nodes("//g[@class='cells']/rect")) cells.push_back(n.node());
  return cells;
}

// These names appear in picture titles whenever TPictureFiles carries no title of its own.
const TPictureFiles kFiles{"maps/m.net", "data/d.dat"};

TEST(MapPictures, OneCellPerNodeInRowAndColumnOrder) {
  const std::vector<std::vector<int>> shapes{{2, 2}, {3, 1}, {1, 3}, {5}, {13, 17}, {200, 200}};
  for (const std::vector<int>& sizes : shapes) {
    SCOPED_TRACE(::testing::PrintToString(sizes));
    const auto m = Measured(sizes, 500, 1);
    // An empty slice fits grids of one or two dimensions, which are drawn whole.
    const TMapPlane plane = TMapPlane::Of(m->Grid(), {});
    std::ostringstream out;
    WriteUMatrixPicture(out, *m, plane, kFiles);
    const pugi::xml_document doc = Parse(out.str());
    const std::vector<pugi::xml_node> cells = Cells(doc);
    // Cell k is node k, so the number of cells must equal the number of nodes.
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(m->Nodes()));
    // Cells run row by row: coordinate 0 down the picture, coordinate 1 across it.
    const int cols = sizes.size() > 1 ? sizes[1] : 1;
    // Roughly 50 cells are sampled. For 200×200 the step is 40000/50 = 800, and small grids step
    // by 1.
    for (std::size_t k = 0; k < cells.size(); k += std::max<std::size_t>(1, cells.size() / 50)) {
      const int node = static_cast<int>(k);
      const std::vector<int> c = m->Grid().Coordinates(node);
      const std::string title = cells[k].child_value("title");
      const std::string where = sizes.size() > 1 ? "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + "): "
                                                 : "(" + std::to_string(c[0]) + "): ";
      // rfind(where, 0) == 0 tests that the tooltip starts with the node's coordinates.
      EXPECT_EQ(title.rfind(where, 0), 0u) << title;
      // The next cell lies to the right unless node k ends its row. With cols = 3, node 2 is last
      // and node 3 starts a new row.
      if (k + 1 < cells.size() && (node + 1) % cols != 0) {
        EXPECT_LT(cells[k].attribute("x").as_double(), cells[k + 1].attribute("x").as_double());
        EXPECT_EQ(cells[k].attribute("y").as_double(), cells[k + 1].attribute("y").as_double());
      }
      // The cell one full row later lies below, at a larger y.
      if (k + static_cast<std::size_t>(cols) < cells.size()) {
        EXPECT_LT(cells[k].attribute("y").as_double(), cells[k + static_cast<std::size_t>(cols)].attribute("y").as_double());
      }
    }
  }
}

/// The centre of a polygon: the mean of its points.
std::pair<double, double> Centre(const pugi::xml_node& polygon) {
  std::istringstream points(polygon.attribute("points").value());
  double x = 0, y = 0, sx = 0, sy = 0;
  // The char swallows the comma between x and y in each "x,y" pair, and reading stops at the end
  // of the list.
  char comma = 0;
  int n = 0;
  while (points >> x >> comma >> y) {
    sx += x;
    sy += y;
    ++n;
  }
  // Every hexagon has six corners, so the mean of six points is its centre.
  EXPECT_EQ(n, 6);
  return {sx / n, sy / n};
}

// A hexagonal map is drawn as its peers draw it: one hexagon per node, rows y and columns x,
// odd rows half a cell to the right, so that every node's grid neighbours are the cells
// around it, all at the same distance, and no others touch it.
TEST(MapPictures, HexagonalCellsInOffsetRows) {
  for (const TTopology topology : {TTopology::Flat, TTopology::Toroidal}) {
    // In a hexagonal plane coordinate 0 runs across as columns and coordinate 1 down as rows, so a
    // 7×4 grid gives 4 rows of 7.
    const auto m = Measured({7, 4}, 300, 3, {"a", "b"}, TLattice::Hexagonal, topology);
    const TMapPlane plane = TMapPlane::Of(m->Grid(), {});
    EXPECT_EQ(plane.rows, 4);
    EXPECT_EQ(plane.cols, 7);
    std::ostringstream out;
    WriteLabelPicture(out, *m, plane, kFiles);
    const pugi::xml_document doc = Parse(out.str());
    EXPECT_TRUE(Cells(doc).empty());
    std::vector<pugi::xml_node> cells;
    for (const pugi::xpath_node& n : doc.select_nodes("//g[@class='cells']/polygon"))
      cells.push_back(n.node());
    ASSERT_EQ(cells.size(), 28u);
    const TMapGrid& grid = m->Grid();
    std::vector<std::pair<double, double>> at(28);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 7; ++x) {
        // Cells come in picture order, row y then column x. Each centre is stored under the node
        // that Index gives for (x, y).
        const pugi::xml_node& cell = cells[static_cast<std::size_t>(y * 7 + x)];
        const int coords[2] = {x, y};
        const int node = grid.Index(coords);
        const std::string where = "(" + std::to_string(x) + ", " + std::to_string(y) + "): ";
        EXPECT_EQ(std::string(cell.child_value("title")).rfind(where, 0), 0u);
        at[static_cast<std::size_t>(node)] = Centre(cell);
      }
    }
    // The distance between the centres of (0,0) and (1,0) is the spacing that every pair of
    // neighbours should share.
    const double width = at[static_cast<std::size_t>(grid.Index(std::vector<int>{1, 0}.data()))].first -
                         at[0].first;
    ASSERT_GT(width, 0);
    for (int a = 0; a < 28; ++a) {
      for (int b = 0; b < 28; ++b) {
        const double dx = at[static_cast<std::size_t>(a)].first - at[static_cast<std::size_t>(b)].first;
        const double dy = at[static_cast<std::size_t>(a)].second - at[static_cast<std::size_t>(b)].second;
        // The 1 % tolerance absorbs the rounding of the written points.
        const bool touching = std::fabs(std::hypot(dx, dy) - width) < 0.01 * width;  // points are rounded
        // Across the seam of a torus neighbours are apart in the picture.
        if (touching || topology == TTopology::Flat) {
          // On a flat grid every pair is checked both ways. On a torus only pairs that touch in
          // the picture are checked, and they must be adjacent.
          EXPECT_EQ(touching, grid.Adjacent(a, b)) << a << " " << b;
        }
      }
    }
  }
}

// Each case pairs a drawing with the values its scale must span, so the scale's limits can be
// compared exactly.
TEST(MapPictures, TheScaleSpansExactlyTheValuesShown) {
  const auto m = Measured({9, 11}, 400, 2);
  const TMapPlane plane = TMapPlane::Of(m->Grid(), {});
  struct Case {
    const char* name;
    std::function<void(std::ostream&)> draw;
    std::vector<double> values;
  };
  std::vector<double> hitValues;
  // Only nodes with hits count toward the hits scale.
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
    // The limits are compared exactly after strtod, so the attributes must carry every digit of
    // the double.
    EXPECT_EQ(std::strtod(scale.attribute("data-min").value(), nullptr), min);
    EXPECT_EQ(std::strtod(scale.attribute("data-max").value(), nullptr), max);
    // Hit counts are labelled as whole numbers. The other scales are labelled through FormatValue
    // with 4 digits.
    EXPECT_EQ(std::string(scale.select_node(".//text[@class='scale-min']").node().child_value()),
              c.name == std::string("hits") ? std::to_string(static_cast<long long>(min)) : FormatValue(min, 4));
    EXPECT_EQ(std::string(scale.select_node(".//text[@class='scale-max']").node().child_value()),
              c.name == std::string("hits") ? std::to_string(static_cast<long long>(max)) : FormatValue(max, 4));
    // The smallest value is the scale's darkest colour, the largest its lightest.
    std::vector<std::string> fills;
    // Both end colours must appear, because the smallest and the largest values each belong to
    // some cell.
    for (const pugi::xml_node& cell : Cells(doc)) fills.emplace_back(cell.attribute("fill").value());
    EXPECT_NE(std::find(fills.begin(), fills.end(), "#440154"), fills.end());
    EXPECT_NE(std::find(fills.begin(), fills.end(), "#fde725"), fills.end());
    // The bar's gradient is the picture's own.
    const std::string gradient = doc.select_node("//linearGradient").node().attribute("id").value();
    // The bar's fill refers by url to the id of the document's first gradient.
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
  // Cases: a single repeated value, two values only 2 apart near 1e16 that still keep full digits,
  // NaN and infinities that turn grey while the rest set the range, all NaN with no bar at all,
  // and values near the smallest doubles.
  const Case cases[] = {
      {"one value", {2, 2, 2, 2}, "2", "2", 0},
      {"values too close to tick", {1e16, 1e16 + 2, 1e16, 1e16}, "1e+16", "10000000000000002", 0},
      {"not numbers", {nan, inf, -inf, 0.5}, "0.5", "0.5", 3},
      {"nothing but NaN", {nan, nan, nan, nan}, nullptr, nullptr, 4},
      {"tiny", {1e-300, 3e-300, 2e-300, 0}, "0", "3e-300", 0},
  };
  // A 2×2 plane has one cell for each of the four values.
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
    // pugixml gives "" for a missing attribute, so a missing limit matches an expected null.
    EXPECT_STREQ(scale.attribute("data-min").value(), c.min ? c.min : "");
    EXPECT_STREQ(scale.attribute("data-max").value(), c.max ? c.max : "");
    EXPECT_EQ(static_cast<bool>(scale.select_node(".//rect[@class='bar']")), c.min != nullptr);
    std::size_t grey = 0;
    // Each comparison adds 1 when the fill is the grey.
    for (const pugi::xml_node& cell : Cells(doc)) grey += std::string(cell.attribute("fill").value()) == "#cccccc";
    EXPECT_EQ(grey, c.grey);
  }
}

TEST(MapPictures, NodesNeverHitAreGreyAndNamed) {
  const auto m = Measured({6, 6}, 20, 3);
  // 20 rows spread over 36 nodes leave at least one node without hits, which the test needs.
  ASSERT_GT(m->NodesNeverHit(), 0);
  std::ostringstream out;
  WriteHitsPicture(out, *m, TMapPlane::Of(m->Grid(), {}), kFiles);
  const pugi::xml_document doc = Parse(out.str());
  const std::vector<pugi::xml_node> cells = Cells(doc);
  for (int node = 0; node < m->Nodes(); ++node) {
    const bool grey = std::string(cells[static_cast<std::size_t>(node)].attribute("fill").value()) == "#cccccc";
    // A cell is grey exactly when its node has no hits.
    EXPECT_EQ(grey, m->Hits()[static_cast<std::size_t>(node)] == 0) << node;
  }
  EXPECT_STREQ(doc.select_node("//rect[@class='special']/following-sibling::text").node().child_value(),
               "never hit");
  // The first text element is the title, which names both the data and the map file.
  const std::string title = doc.select_node("//text").node().child_value();
  EXPECT_EQ(title, "Hits of data/d.dat on maps/m.net");
}

TEST(MapPictures, LabelMapHasAColourPerLabelAndALegend) {
  // The third label holds characters that XML must escape and a byte that is not valid UTF-8, yet
  // the picture must still parse.
  const auto m = Measured({8, 8}, 600, 4, {"setosa", "versicolor", "<v&\xFF>"});
  std::ostringstream out;
  WriteLabelPicture(out, *m, TMapPlane::Of(m->Grid(), {}), kFiles);
  const pugi::xml_document doc = Parse(out.str());
  std::vector<std::string> legend;
  // Each legend name is the first text after its category swatch.
  for (const pugi::xpath_node& n : doc.select_nodes("//g[@class='legend']/rect[@class='category']/following-sibling::text[1]"))
    legend.emplace_back(n.node().child_value());
  ASSERT_EQ(legend.size(), 3u);
  std::vector<long long> nodesOf(3, 0);
  const std::vector<pugi::xml_node> cells = Cells(doc);
  for (int node = 0; node < m->Nodes(); ++node) {
    // A negative label means the node has no labelled rows. count is the winning label's rows and
    // total is all of the node's labelled rows.
    const TMapMeasures::TNodeLabel label = m->NodeLabel(node);
    const std::string fill = cells[static_cast<std::size_t>(node)].attribute("fill").value();
    if (label.label < 0) {
      EXPECT_EQ(fill, "#cccccc") << node;
      continue;
    }
    ++nodesOf[static_cast<std::size_t>(label.label)];
    // Only pure nodes, where every row has the winning label, are expected in the label's exact
    // colour.
    if (label.count == label.total) {
      EXPECT_EQ(fill, HexColour(CategoryColour(label.label))) << node;
    }
  }
  // In order of first appearance in the data, bad bytes of a label made good.
  for (std::size_t k = 0; k < 3; ++k) {
    std::string name = m->LabelNames()[k];
    // The expected legend text swaps the invalid byte for the replacement bytes. The < and & come
    // back unescaped once parsed.
    if (name == "<v&\xFF>") name = "<v&\xEF\xBF\xBD>";
    // The count in each entry is the number of nodes the label wins, tallied from the cells above.
    EXPECT_EQ(legend[k], name + " (" + std::to_string(nodesOf[k]) + " nodes)");
  }
}

/// A map whose node k sits at (k, 0), and rows on the nodes: (node, label) each.
std::unique_ptr<TMapMeasures> OnNodes(const std::vector<int>& sizes,
                                      const std::vector<std::pair<int, std::string>>& rows) {
  const TMapGrid grid(sizes);
  std::vector<double> weights;
  // Node i has weights (i, 0), so each row put at (node, 0) lies exactly on its node.
  for (int i = 0; i < grid.Nodes(); ++i) weights.insert(weights.end(), {static_cast<double>(i), 0.0});
  auto m = std::make_unique<TMapMeasures>(grid, 2, weights.data());
  std::vector<double> data;
  std::vector<int> numbers;
  for (const auto& [node, label] : rows) {
    data.insert(data.end(), {static_cast<double>(node), 0.0});
    numbers.push_back(m->LabelNumber(label));
  }
  m->AddRows(data.data(), numbers.size(), 2, numbers.data());
  return m;
}

std::string LabelPicture(const TMapMeasures& m, const TPictureFiles& files = kFiles) {
  std::ostringstream out;
  WriteLabelPicture(out, m, TMapPlane::Of(m.Grid(), {}), files);
  return out.str();
}

/// What a text element shows: its own text, or its tspans' parted by spaces.
std::string Shown(const pugi::xml_node& text) {
  // child_value gives only the element's own text. Wrapped lines live in tspans, which are
  // appended with a space between them.
  std::string shown = text.child_value();
  for (const pugi::xml_node& span : text.children("tspan")) shown += (shown.empty() ? "" : " ") + std::string(span.child_value());
  return shown;
}

TEST(MapPictures, LabelMapTellsMixedNodesFromPureOnesAndKeysTheShares) {
  // Node 0: 5 of 5 rows "a"; node 1: 4 of 5 (80 %); node 2: 1 of 2 "b"; node 3: none.
  std::vector<std::pair<int, std::string>> rows(5, {0, "a"});
  rows.insert(rows.end(), 4, {1, "a"});
  // Node 2 has one b and one c, a tie, and the cases below expect b to be shown.
  rows.insert(rows.end(), {{1, "b"}, {2, "b"}, {2, "c"}});
  const auto m = OnNodes({2, 2}, rows);
  const pugi::xml_document doc = Parse(LabelPicture(*m));
  const std::vector<pugi::xml_node> cells = Cells(doc);
  ASSERT_EQ(cells.size(), 4u);
  // A mixed node is drawn paler than a pure node of the same label.
  EXPECT_NE(std::string(cells[0].attribute("fill").value()), cells[1].attribute("fill").value());
  struct Case {
    int node;
    const char* share;  // of the bar at the cell's foot; null: no bar
    const char* text;
    const char* tooltip;
  };
  // The share is the winning label's rows over all rows at the node: 4/5 = 0.8 and 1/2 = 0.5. A
  // pure node gets no bar.
  const Case cases[] = {
      {0, nullptr, "a", "(0, 0): a 100% of 5 rows"},
      {1, "0.8", "a 80%", "(0, 1): a 80% of 5 rows: a 4, b 1"},
      {2, "0.5", "b 50%", "(1, 0): b 50% of 2 rows: b 1, c 1"},
  };
  // Only the two mixed nodes carry a bar.
  const pugi::xpath_node_set bars = doc.select_nodes("//g[@class='cells']/g[@class='share-bar']");
  EXPECT_EQ(bars.size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    const pugi::xml_node cell = cells[static_cast<std::size_t>(c.node)];
    EXPECT_EQ(std::string(cell.child_value("title")), c.tooltip);
    // The cell's text follows it, the bar (when mixed) between them.
    pugi::xml_node next = cell.next_sibling();
    if (c.share) {
      ASSERT_STREQ(next.attribute("class").value(), "share-bar");
      EXPECT_STREQ(next.attribute("data-share").value(), c.share);
      const pugi::xml_node whole = next.first_child();
      // The coloured part's width over the whole bar's width gives the share, within 0.01.
      const pugi::xml_node part = next.select_node("rect[@class='share']").node();
      EXPECT_NEAR(part.attribute("width").as_double() / whole.attribute("width").as_double(),
                  std::strtod(c.share, nullptr), 0.01);
      // The bar's share is the label's full colour, the same as a pure node of that label.
      if (c.node == 1) {
        EXPECT_STREQ(part.attribute("fill").value(), cells[0].attribute("fill").value());
      }
      next = next.next_sibling();
    }
    ASSERT_STREQ(next.name(), "text");
    EXPECT_EQ(Shown(next), c.text);
    EXPECT_EQ(std::string(next.child_value("title")), c.tooltip);
  }
  // The key says in numbers what paler means, with the bars that mixed nodes carry.
  const pugi::xml_node key = doc.select_node("//g[@class='legend']/g[@class='share-key']").node();
  ASSERT_TRUE(key);
  std::vector<std::string> shares;
  for (const pugi::xpath_node& t : key.select_nodes("text[@text-anchor='middle']")) shares.emplace_back(t.node().child_value());
  // The key shows four steps of paleness, from 100 % down to 40 %.
  EXPECT_EQ(shares, (std::vector<std::string>{"100%", "80%", "60%", "40%"}));
  std::vector<std::string> samples;
  for (const pugi::xpath_node& r : key.select_nodes("rect[@class='sample']")) samples.emplace_back(r.node().attribute("fill").value());
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(samples[0], cells[0].attribute("fill").value());
  // The first sample is the pure colour and all four samples differ.
  EXPECT_EQ(std::set<std::string>(samples.begin(), samples.end()).size(), 4u);
  EXPECT_EQ(key.select_nodes("g[@class='share-bar']").size(), 3u);

  // Cells too small for a bar: none anywhere, and the key says what paleness alone means.
  const auto large = OnNodes({100, 100}, rows);
  // The same rows on a 100×100 grid give cells too small for bars, so paleness alone carries the
  // share.
  const pugi::xml_document small = Parse(LabelPicture(*large));
  EXPECT_EQ(small.select_nodes("//g[@class='share-bar']").size(), 0u);
  std::vector<std::string> lines;
  for (const pugi::xpath_node& t : small.select_nodes("//g[@class='share-key']/text[not(@text-anchor)]"))
    lines.emplace_back(t.node().child_value());
  EXPECT_EQ(lines, (std::vector<std::string>{"share of the node's rows with its label", "(paler: smaller)"}));
  EXPECT_NE(std::string(Cells(small)[1].attribute("fill").value()), Cells(small)[0].attribute("fill").value());
}

TEST(MapPictures, LabelMapFitsLongLabelsAndListsOnlyLabelsThatWin) {
  const std::string longer = "Barbera & Nebbiolo";
  const std::string longest = "Supercalifragilisticexpialidocious";
  const std::string endless = "a label far too long for any legend, that runs on and on";
  // Nodes 0–2 each get one row of a long label. Node 3 is won by "short" with 2 of 3 rows, so
  // "never wins" wins no node.
  const auto m = OnNodes({4, 4}, {{0, longer}, {1, longest}, {2, endless}, {3, "short"}, {3, "short"},
                                  {3, "never wins"}});
  const pugi::xml_document doc = Parse(LabelPicture(*m));
  std::size_t texts = 0;
  for (const pugi::xpath_node& n : doc.select_nodes("//g[@class='cells']/text")) {
    const pugi::xml_node text = n.node();
    const std::string tooltip = text.child_value("title");
    const std::string shown = Shown(text);
    SCOPED_TRACE(tooltip);
    ++texts;
    // Every line fits the cell (64 units) at the estimated advance of its font.
    for (const pugi::xml_node& span : text.children("tspan")) {
      double chars = 0;
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so each
      // character, including the ellipsis, counts once.
      for (unsigned char c : std::string(span.child_value())) chars += (c & 0xC0) != 0x80;
      EXPECT_LE(chars * 0.62 * text.attribute("font-size").as_double(), 60.0) << span.child_value();
    }
    // Whole, on one line or two, or shortened with an ellipsis and whole in the tooltip.
    const std::size_t colon = tooltip.find("): ");
    const std::size_t percent = tooltip.find('%');
    ASSERT_NE(percent, std::string::npos);
    const std::size_t space = tooltip.rfind(' ', percent);
    const std::string label = tooltip.substr(colon + 3, space - colon - 3);
    const std::string share = tooltip.substr(space + 1, percent - space);
    // The shown text is either the label or the label followed by its share. Otherwise it must end
    // in the ellipsis bytes, and what comes before them must start the label.
    if (shown != label && shown != label + " " + share) {
      ASSERT_GE(shown.size(), 3u);
      EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
      EXPECT_EQ(label.rfind(shown.substr(0, shown.size() - 3), 0), 0u);
    }
  }
  EXPECT_EQ(texts, 4u);
  // Node 0's label is shown whole, though perhaps over two lines that Shown joins.
  EXPECT_EQ(Shown(doc.select_node("//g[@class='cells']/text[title[starts-with(., '(0, 0)')]]").node()), longer);
  // The legend lists the four labels that win a node, and not the one that wins none; a name
  // too long for it is shortened there, and whole in its tooltip.
  std::vector<std::string> legend;
  for (const pugi::xpath_node& n : doc.select_nodes("//g[@class='legend']/rect[@class='category']/following-sibling::text[1]")) {
    const std::string title = n.node().child_value("title");
    // An entry that carries a tooltip is recorded as "tooltip | shown", so a shortened name is
    // checked together with its full form.
    legend.push_back(title.empty() ? Shown(n.node()) : title + " | " + Shown(n.node()));
  }
  // Only the endless name is cut, after 40 characters, and the node count follows the ellipsis.
  const std::vector<std::string> expected{
      longer + " (1 node)", longest + " (1 node)",
      endless + " | a label far too long for any legend, th\xE2\x80\xA6 (1 node)", "short (1 node)"};
  EXPECT_EQ(legend, expected);
}

TEST(MapPictures, LabelMapColoursStayDistinctAndTheRarestAreGroupedAsOther) {
  struct Case {
    int labels;
    std::size_t coloured;
    const char* other;  // the legend's "other" entry; null: none
  };
  const Case cases[] = {
      {12, 12, nullptr},
      {16, 11, "other: 5 labels (5 nodes; tooltips name them)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.labels);
    // Label k wins node k; labels 0 to 3 win a second node each, so they are the last grouped.
    std::vector<std::pair<int, std::string>> rows;
    // Labels are named in reverse, so label k's name is "label (labels−1−k)".
    for (int k = 0; k < c.labels; ++k) rows.emplace_back(k, "label " + std::to_string(c.labels - 1 - k));
    // The extra wins go to nodes labels to labels+3. With 16 labels these are nodes 16–19, all
    // within the 25 nodes of a 5×5 grid.
    for (int k = 0; k < 4; ++k) rows.emplace_back(c.labels + k, "label " + std::to_string(c.labels - 1 - k));
    const auto m = OnNodes({5, 5}, rows);
    const pugi::xml_document doc = Parse(LabelPicture(*m));
    std::set<std::string> legendColours;
    std::vector<std::string> names;
    for (const pugi::xpath_node& n : doc.select_nodes("//g[@class='legend']/rect[@class='category']")) {
      legendColours.insert(n.node().attribute("fill").value());
      names.push_back(Shown(n.node().next_sibling()));
    }
    EXPECT_EQ(names.size(), c.coloured);
    EXPECT_EQ(legendColours.size(), c.coloured);
    // Neither the "other" grey nor the no-rows grey may serve as a legend colour.
    EXPECT_EQ(legendColours.count("#777777") + legendColours.count("#cccccc"), 0u);
    const pugi::xml_node other = doc.select_node("//g[@class='legend']/rect[@class='other']").node();
    EXPECT_EQ(static_cast<bool>(other), c.other != nullptr);
    if (c.other) {
      EXPECT_EQ(Shown(other.next_sibling()), c.other);
      // Those that win two nodes keep their colours.
      for (int k = 0; k < 4; ++k) {
        const std::string name = "label " + std::to_string(c.labels - 1 - k) + " (2 nodes)";
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
      }
    }
    // Each cell has its label's colour, the legend's; grouped labels share the other colour.
    for (const pugi::xml_node& cell : Cells(doc)) {
      const std::string tooltip = cell.child_value("title");
      if (tooltip.find("no labelled rows") != std::string::npos) continue;
      // Every labelled node is pure here, so the label lies between "): " and " 100%".
      const std::string label = tooltip.substr(tooltip.find("): ") + 3, tooltip.find(" 100%") - tooltip.find("): ") - 3);
      const auto at = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(label + " (", 0) == 0; });
      const std::string fill = cell.attribute("fill").value();
      // A label missing from the legend has been grouped, and its cells take the "other" colour.
      if (at == names.end()) {
        EXPECT_EQ(fill, "#777777") << tooltip;
      } else {
        EXPECT_TRUE(legendColours.count(fill)) << tooltip;
      }
    }
  }
}

TEST(MapPictures, ATitleTakesThePlaceOfTheFileNames) {
  const auto m = Measured({3, 3}, 50, 6);
  // The title contains '<', which must be escaped for the picture to parse.
  const TPictureFiles titled{"maps/m.net", "data/d.dat", "Iris <2026>"};
  const TMapPlane plane = TMapPlane::Of(m->Grid(), {});
  struct Case {
    std::function<void(std::ostream&, const TPictureFiles&)> draw;
    const char* plain;
    const char* titled;
  };
  const Case cases[] = {
      {[&](std::ostream& o, const TPictureFiles& f) { WriteUMatrixPicture(o, *m, plane, f); },
       "U-matrix of maps/m.net", "U-matrix of Iris <2026>"},
      {[&](std::ostream& o, const TPictureFiles& f) { WriteHitsPicture(o, *m, plane, f); },
       "Hits of data/d.dat on maps/m.net", "Hits of Iris <2026>"},
      {[&](std::ostream& o, const TPictureFiles& f) { WriteLabelPicture(o, *m, plane, f); },
       "Label map of data/d.dat on maps/m.net", "Label map of Iris <2026>"},
      {[&](std::ostream& o, const TPictureFiles& f) { WriteComponentPicture(o, *m, plane, f, 1); },
       "Component 2 of maps/m.net", "Component 2 of Iris <2026>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    // Each picture is drawn twice, once naming the files and once with the title in their place.
    for (const auto& [files, expected] : {std::pair{kFiles, c.plain}, std::pair{titled, c.titled}}) {
      std::ostringstream out;
      c.draw(out, files);
      const pugi::xml_document doc = Parse(out.str());
      EXPECT_STREQ(doc.select_node("//text").node().child_value(), expected);
    }
  }
}

TEST(MapPictures, GridsOfMoreDimensionsAreShownSliceBySlice) {
  const auto m = Measured({4, 3, 2, 5}, 300, 5);
  // The slice fixes coordinates 2 and 3 at 1 and 3, and the picture shows dimensions 0 and 1.
  const TMapPlane plane = TMapPlane::Of(m->Grid(), {1, 3});
  ASSERT_EQ(plane.rows, 4);
  ASSERT_EQ(plane.cols, 3);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Plane cell r·3+c is the node at (r, c) with the slice's fixed coordinates.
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
  // A slice must hold exactly one value per dimension beyond two, each within its size. A
  // two-dimensional grid takes no slice.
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
      // Reached only when no exception is thrown.
      ADD_FAILURE() << "accepted";
    } catch (const TException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Cell values in a picture's few digits: powers of ten only where a whole number of six
// digits will not do.
TEST(MapPictures, ValuesAreWrittenInFewDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.123456, "0.123"}, {12.3456, "12.3"}, {999.4, "999"},      {999.7, "1000"},
               {1094.7, "1095"},    {-1094.5, "-1095"}, {999999.4, "999999"}, {1234567, "1.23e+06"},
               {0.00001234, "1.23e-05"}, {0, "0"}};
  // −1094.5 is a tie and becomes −1095, away from zero rather than to the even 1094. 999.7 rounds
  // up to 1000, which still fits as a whole number.
  for (const auto& c : cases) EXPECT_EQ(FormatValue(c.value, 3), c.text) << c.value;
}

}  // namespace
}  // namespace kartlo

