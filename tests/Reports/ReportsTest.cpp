/*
 * Checks the text, CSV, JSON and HTML reports of one hand-computed 2 x 2 map against expected
 * outputs, along with the number and string formatting of ReportFormat. HandMap builds the
 * measures and, if asked, feeds them five labelled rows; Inspection wraps them in the TInspection
 * that every Write*Report function reads. The text and CSV outputs are compared whole, the JSON is
 * parsed back and compared field by field, and the HTML page is searched for its titles, groups
 * and inline pictures, and for any reference to outside resources.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Pictures/MapPictures.h"
#include "Reports/CsvReport.h"
#include "Reports/HtmlReport.h"
#include "Reports/JsonReport.h"
#include "Reports/ReportFormat.h"
#include "Reports/TextReport.h"

namespace kartlo {
namespace {

/// The hand-computed 2 x 2 map of the measures' tests: U-matrix 1.5, (1 + √5)/2, 2, (√5 + 2)/2;
/// hits 2, 0, 2, 1; one topographic error in 5 rows; squared errors summing to 2.625; labels
/// a, b, a, b, b, so node 0 has a and b once each (a, first seen, wins), node 2 too, node 3 b.
std::unique_ptr<TMapMeasures> HandMap(bool withRows = true) {
  // Node n's weights are pairs n*2 and n*2+1, so the nodes hold (0,0), (0,1), (2,0) and (2,2).
  // Node 0's U-matrix value is the mean of its distances to node 1 (1) and node 2 (2), which is
  // 1.5.
  const std::vector<double> weights{0, 0, 0, 1, 2, 0, 2, 2};
  auto m = std::make_unique<TMapMeasures>(TMapGrid({2, 2}), 2, weights.data());
  if (withRows) {
    // Squared distances to the best nodes are 0.125, 0.125, 1.125, 0.25 and 1, which sum to 2.625,
    // or 0.525 per row. Row (0, 0.5) ties nodes 0 and 1, and row (2, 1) ties nodes 2 and 3. The
    // expected hits 2, 0, 2, 1 have each tie go to the lower-numbered node. Row (1.25, 0.75) is
    // best at node 2 and second-best at node 1, which are not neighbours: this is the one
    // topographic error.
    const std::vector<double> rows{0.25, 0.25, 1.75, 1.75, 1.25, 0.75, 0, 0.5, 2, 1};
    std::vector<int> labels;
    // Texts must be turned into label numbers by these measures before AddRows takes them.
    for (const char* text : {"a", "b", "a", "b", "b"}) labels.push_back(m->LabelNumber(text));
    m->AddRows(rows.data(), 5, 2, labels.data());
  }
  return m;
}

// dataFile is set only when there is data. The tests below show that without it the data, error,
// hits and label lines are all left out.
TInspection Inspection(const TMapMeasures& m, bool data, bool labelled) {
  TInspection in;
  in.measures = &m;
  in.mapFile = "m.net";
  if (data) in.dataFile = "d.dat";
  in.labelled = labelled;
  return in;
}

TEST(Reports, TextReportOfAHandComputedMap) {
  const auto m = HandMap();
  std::ostringstream out;
  WriteTextReport(out, Inspection(*m, true, true));
  // Nodes 0 and 2 each hold a and b once, so both show a at 50%. Three rows (a at node 0, a at
  // node 2, b at node 3) carry their node's label, which gives 60%.
  EXPECT_EQ(out.str(),
            "map                 m.net\n"
            "grid                2 x 2 (4 nodes), 2 inputs; neighbours are nodes 1 apart along one dimension\n"
            "U-matrix            1.5 to 2.118 (mean distance to grid neighbours)\n"
            "data                d.dat: 5 rows, 5 labelled\n"
            "quantisation error  0.525 (mean squared distance from a row to its best node)\n"
            "topographic error   0.2 (1 of 5 rows have a second-best node that is not a neighbour of the best)\n"
            "hits                0 to 2 rows per node; 1 of 4 nodes never hit\n"
            "labels              2 (a, b)\n"
            "label map           3 nodes labelled; 60% of labelled rows carry their node's label\n"
            "\n"
            "hits (rows per node; rows are coordinate 0, columns coordinate 1)\n"
            "   0  1\n"
            "0  2  0\n"
            "1  2  1\n"
            "\n"
            "U-matrix (mean distance to grid neighbours; rows are coordinate 0, columns coordinate 1)\n"
            "      0     1\n"
            "0   1.5  1.62\n"
            "1     2  2.12\n"
            "\n"
            "label map (most frequent label and its share of the node's rows; rows are coordinate 0, "
            "columns coordinate 1)\n"
            "        0       1\n"
            "0   a 50%       -\n"
            "1   a 50%  b 100%\n");
}

TEST(Reports, TextReportWithoutDataAndOfLargeGrids) {
  const auto m = HandMap(false);
  std::ostringstream out;
  WriteTextReport(out, Inspection(*m, false, false));
  EXPECT_EQ(out.str(),
            "map       m.net\n"
            "grid      2 x 2 (4 nodes), 2 inputs; neighbours are nodes 1 apart along one dimension\n"
            "U-matrix  1.5 to 2.118 (mean distance to grid neighbours)\n"
            "\n"
            "U-matrix (mean distance to grid neighbours; rows are coordinate 0, columns coordinate 1)\n"
            "      0     1\n"
            "0   1.5  1.62\n"
            "1     2  2.12\n");

  // A 2 x 100 grid gives tables wider than 160 columns, so a note replaces them.
  const std::vector<double> weights(2 * 100 * 2, 0.5);  // 200 nodes of 2 inputs
  const TMapMeasures wide(TMapGrid({2, 100}), 2, weights.data());
  std::ostringstream tables;
  WriteTextReport(tables, Inspection(wide, false, false));
  EXPECT_NE(tables.str().find("(tables wider than 160 columns are left out: --format csv lists every node)"),
            std::string::npos);
  // The summary line is "U-matrix" followed by padding and numbers, so this search can match only
  // the table's heading.
  EXPECT_EQ(tables.str().find("U-matrix (mean"), std::string::npos);
}

TEST(Reports, CsvHasOneLinePerNodeUnderAHeader) {
  const auto m = HandMap();
  std::ostringstream out;
  WriteCsvReport(out, Inspection(*m, true, true));
  // Node 1 is never hit, so its label and share fields are empty, not "-". U-matrix values are
  // written with enough digits to read back exactly.
  EXPECT_EQ(out.str(),
            "node,c0,c1,hits,umatrix,label,label_share\n"
            "0,0,0,2,1.5,a,0.5\n"
            "1,0,1,0,1.618033988749895,,\n"
            "2,1,0,2,2,a,0.5\n"
            "3,1,1,1,2.118033988749895,b,1\n");
  std::ostringstream bare;
  // The temporary map lives until the end of this full expression, which is long enough, since the
  // report is written within it.
  WriteCsvReport(bare, Inspection(*HandMap(false), false, false));
  EXPECT_EQ(bare.str(),
            "node,c0,c1,umatrix\n0,0,0,1.5\n1,0,1,1.618033988749895\n2,1,0,2\n3,1,1,2.118033988749895\n");
}

TEST(Reports, JsonReadsBackAsTheMeasures) {
  const auto m = HandMap();
  std::ostringstream out;
  WriteJsonReport(out, Inspection(*m, true, true));
  const nlohmann::json j = nlohmann::json::parse(out.str());
  EXPECT_EQ(j["map"]["file"], "m.net");
  EXPECT_EQ(j["map"]["grid"], nlohmann::json::array({2, 2}));
  EXPECT_EQ(j["map"]["nodes"], 4);
  EXPECT_EQ(j["map"]["inputs"], 2);
  EXPECT_EQ(j["umatrix"]["min"].get<double>(), 1.5);
  // The maximum is compared with the exact double, since (√5 + 2)/2 has no short decimal form.
  EXPECT_EQ(j["umatrix"]["max"].get<double>(), m->UMatrix()[3]);
  EXPECT_EQ(j["data"]["rows"], 5);
  EXPECT_EQ(j["data"]["labelled_rows"], 5);
  EXPECT_EQ(j["quantisation_error"].get<double>(), 0.525);
  EXPECT_EQ(j["topographic_error"].get<double>(), 0.2);
  EXPECT_EQ(j["topographic_errors"], 1);
  EXPECT_EQ(j["nodes_never_hit"], 1);
  EXPECT_EQ(j["labels"], nlohmann::json::array({"a", "b"}));
  EXPECT_EQ(j["label_agreement"].get<double>(), 0.6);
  ASSERT_EQ(j["nodes"].size(), 4u);
  for (int node = 0; node < 4; ++node) {
    SCOPED_TRACE(node);
    const nlohmann::json& n = j["nodes"][static_cast<std::size_t>(node)];
    EXPECT_EQ(n["node"], node);
    EXPECT_EQ(n["coordinates"], nlohmann::json(m->Grid().Coordinates(node)));
    EXPECT_EQ(n["hits"], m->Hits()[static_cast<std::size_t>(node)]);
    EXPECT_EQ(n["umatrix"].get<double>(), m->UMatrix()[static_cast<std::size_t>(node)]);
  }
  EXPECT_TRUE(j["nodes"][1]["label"].is_null());
  EXPECT_EQ(j["nodes"][3]["label"], "b");
  EXPECT_EQ(j["nodes"][0]["label_share"].get<double>(), 0.5);

  // Without data, and on a map of one node: figures that do not exist are null.
  const std::vector<double> one{1, 2};
  // One node has no grid neighbours, so its U-matrix value and the minimum are null.
  const TMapMeasures single(TMapGrid({1}), 2, one.data());
  std::ostringstream bare;
  WriteJsonReport(bare, Inspection(single, false, false));
  const nlohmann::json b = nlohmann::json::parse(bare.str());
  for (const char* key : {"data", "quantisation_error", "topographic_error", "labels", "label_agreement"}) {
    EXPECT_TRUE(b[key].is_null()) << key;
  }
  EXPECT_TRUE(b["umatrix"]["min"].is_null());
  EXPECT_TRUE(b["nodes"][0]["umatrix"].is_null());
  // Without data, nodes carry no hits key at all, whereas the umatrix key is present as null.
  EXPECT_FALSE(b["nodes"][0].contains("hits"));
}

TEST(Reports, HtmlPageIsSelfContained) {
  const auto m = HandMap();
  const TInspection in = Inspection(*m, true, true);
  const TMapPlane plane = TMapPlane::Of(m->Grid(), {});
  std::vector<THtmlPicture> pictures(2);
  std::ostringstream u, l;
  WriteUMatrixPicture(u, *m, plane, {"m.net", "d.dat"}, "umatrix");
  WriteLabelPicture(l, *m, plane, {"m.net", "d.dat"}, "labels");
  pictures[0] = {"U-matrix", u.str()};
  // A caption with markup checks that figcaptions are escaped.
  pictures[1] = {"Label map <&>", l.str()};
  std::ostringstream out;
  WriteHtmlReport(out, in, pictures, "a note");
  const std::string page = out.str();
  // rfind from position 0 tests only for a prefix.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("<title>Map inspection: m.net with d.dat</title>"), std::string::npos);
  EXPECT_NE(page.find("<tr><th>topographic error</th><td>0.2 (1 of 5 rows"), std::string::npos);
  EXPECT_NE(page.find("<figcaption>Label map &lt;&amp;&gt;</figcaption>"), std::string::npos);
  EXPECT_NE(page.find("<p>a note</p>"), std::string::npos);
  // Both pictures inline, without their XML declarations; nothing fetched from elsewhere.
  EXPECT_EQ(page.find("<?xml"), std::string::npos);
  std::size_t svgs = 0;
  // Counts the root elements of the inlined pictures. The space after "svg" keeps "</svg>" and
  // "<svg>" out of the count.
  for (std::size_t at = page.find("<svg "); at != std::string::npos; at = page.find("<svg ", at + 1)) ++svgs;
  EXPECT_EQ(svgs, 2u);
  for (const char* external : {"src=", "href=", "@import", "<script", "<link", "url(http"})
    EXPECT_EQ(page.find(external), std::string::npos) << external;
  std::size_t links = 0;
  // Every "http" on the page must start the SVG namespace, one per picture's xmlns, so any other
  // link fails here.
  for (std::size_t at = page.find("http"); at != std::string::npos; at = page.find("http", at + 1)) {
    EXPECT_EQ(page.compare(at, 26, "http://www.w3.org/2000/svg"), 0) << page.substr(at, 40);
    ++links;
  }
  EXPECT_EQ(links, 2u);
}

TEST(Reports, HtmlPicturesStandSideBySideInAGridPerGroup) {
  const auto m = HandMap();
  TInspection in = Inspection(*m, true, true);
  in.title = "Iris <map>";
  const TMapPlane plane = TMapPlane::Of(m->Grid(), {});
  const auto svg = [&](int component) {
    std::ostringstream out;
    WriteComponentPicture(out, *m, plane, {"m.net", "d.dat"}, component, "c" + std::to_string(component));
    return out.str();
  };
  // Each picture is a caption, its SVG, its group heading and a last flag. The flag is set on the
  // component planes, whose group is expected to get the "pictures narrow" grid.
  const std::vector<THtmlPicture> pictures{{"U-matrix", svg(0), "Maps"},
                                           {"Hits", svg(1), "Maps"},
                                           {"Component 1", svg(0), "Component planes", true},
                                           {"Component 2", svg(1), "Component planes", true},
                                           {"U-matrix", svg(0), "Maps, coordinate 2 = 1"}};
  std::ostringstream out;
  WriteHtmlReport(out, in, pictures);
  const std::string page = out.str();
  EXPECT_NE(page.find("<title>Map inspection: Iris &lt;map&gt;</title>"), std::string::npos);
  // The style lays each group out as a grid, narrow groups with more pictures to a line.
  EXPECT_NE(page.find(".pictures{display:grid;grid-template-columns:repeat(auto-fill,minmax("), std::string::npos);
  EXPECT_NE(page.find(".pictures.narrow{grid-template-columns:repeat(auto-fill,minmax("), std::string::npos);
  // Each group: its heading, then its pictures, each under its caption, in one grid.
  std::vector<std::string> groups;
  std::vector<int> counts;
  // For each heading, the grid must start right after "</h2>\n" (6 characters). Its figures are
  // counted up to the first "</div>\n", which stands for the grid's end.
  for (std::size_t at = page.find("<h2>"); at != std::string::npos; at = page.find("<h2>", at + 1)) {
    const std::size_t end = page.find("</h2>\n", at);
    groups.push_back(page.substr(at + 4, end - at - 4));
    const std::size_t grid = end + 6;
    const std::size_t close = page.find("</div>\n", grid);
    EXPECT_TRUE(page.compare(grid, 22, "<div class=\"pictures\">") == 0 ||
                page.compare(grid, 29, "<div class=\"pictures narrow\">") == 0)
        << page.substr(grid, 40);
    int svgs = 0;
    for (std::size_t s = page.find("<figure>\n<figcaption>", grid); s < close; s = page.find("<figure>\n<figcaption>", s + 1)) ++svgs;
    counts.push_back(svgs);
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"Maps", "Component planes", "Maps, coordinate 2 = 1"}));
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 1}));
  EXPECT_NE(page.find("<div class=\"pictures narrow\">\n<figure>\n<figcaption>Component 1</figcaption>\n<svg "),
            std::string::npos);
}

TEST(ReportFormat, NumbersAndTextsReadBackExactly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // ExactNumber gives the shortest text that reads back exactly, and an empty text for NaN or
  // infinity. RoundedNumber gives "-" for NaN. Percent keeps one decimal where one is needed.
  EXPECT_EQ(ExactNumber(0.1), "0.1");
  EXPECT_EQ(ExactNumber(1e300), "1e+300");
  EXPECT_EQ(ExactNumber(-2.5e-8), "-2.5e-08");
  EXPECT_EQ(ExactNumber(nan), "");
  EXPECT_EQ(ExactNumber(std::numeric_limits<double>::infinity()), "");
  EXPECT_EQ(RoundedNumber(0.123456, 3), "0.123");
  EXPECT_EQ(RoundedNumber(nan, 3), "-");
  EXPECT_EQ(Percent(0.5), "50%");
  EXPECT_EQ(Percent(1.0 / 3), "33.3%");
  EXPECT_EQ(Percent(2.0 / 3), "66.7%");

  struct Case {
    std::string in;
    std::string json;
    std::string csv;
  };
  // JSON escapes quotes, backslashes and newlines. CSV quotes a field only when it holds a comma,
  // quote or newline, doubling its quotes and leaving backslashes as they are. Both replace the
  // 0xFF and 0x01 bytes with U+FFFD.
  const Case cases[] = {
      {"setosa", "\"setosa\"", "setosa"},
      {"a,b", "\"a,b\"", "\"a,b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\"", "\"say \"\"hi\"\"\""},
      {"back\\slash", "\"back\\\\slash\"", "back\\slash"},
      {"two\nlines", "\"two\\nlines\"", "\"two\nlines\""},
      {"bad\xFF\x01", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\"", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(JsonString(c.in), c.json);
    EXPECT_EQ(CsvField(c.in), c.csv);
    // Parsing JsonString's output gives the input back, except for the bad-bytes case, which comes
    // back with its replacements.
    EXPECT_EQ(nlohmann::json::parse(JsonString(c.in)).get<std::string>(),
              c.in.find('\xFF') == std::string::npos ? c.in : "bad\xEF\xBF\xBD\xEF\xBF\xBD");
  }
}

}  // namespace
}  // namespace kartlo
