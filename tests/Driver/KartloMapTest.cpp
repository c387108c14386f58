// kartlo-map run in-process: the coordinates Kartlo and SOM_PAK give, the columns written,
// rows with missing values, several inputs, and refusals that say where.

#include "Driver/KartloMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Driver/Kartlo.h"
#include "Driver/KartloConvert.h"
#include "Driver/TestFiles.h"

namespace kartlo {
namespace {

namespace fs = std::filesystem;
using namespace kartlo::testfiles;

// Drives kartlo-map in-process through Run, which builds an argv from strings, feeds a string as
// standard input, and collects the exit status and both output streams into an Outcome. Map and
// Convert bind Run to the two programs, and Lines splits captured text so it can be compared. The
// fixture's Put writes inputs into a scratch directory. kSquare gives a 2 x 2 codebook whose
// winners are easy to work out by hand. Results are checked three ways: against the coordinates
// Kartlo itself writes, against SomPakReference, which recomputes the winning entry from the raw
// SOM_PAK files, and against exact expected output and error texts.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

using Program = int (*)(int, const char* const*, std::istream&, std::ostream&, std::ostream&);

// The argv pointers point into the strings of args, which outlive the call. The status of -1 that
// Outcome starts with is always overwritten here by the program's return value.
Outcome Run(Program program, const char* name, const std::vector<std::string>& args,
            const std::string& input = "") {
  std::vector<const char*> argv = {name};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out, err;
  Outcome outcome;
  outcome.status = program(static_cast<int>(argv.size()), argv.data(), in, out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

Outcome Map(const std::vector<std::string>& args, const std::string& input = "") {
  return Run(RunKartloMap, "kartlo-map", args, input);
}

Outcome Convert(const std::vector<std::string>& args) {
  return Run(RunKartloConvert, "kartlo-convert", args);
}

// A final newline adds no empty element, so "a\nb\n" gives two lines. Blank lines inside the text
// stay as empty strings.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The grid coordinates of every row of a data set file that Kartlo wrote, as "c0,c1".
std::vector<std::string> KartloCoordinates(const std::string& text, int dimensions) {
  std::vector<std::string> coordinates;
  // Rows count only between the [Data] and [~Data] markers, so the header block before them is
  // skipped.
  bool data = false;
  for (const std::string& line : Lines(text)) {
    if (line == "[Data]") {
      data = true;
      continue;
    }
    if (line == "[~Data]") break;
    if (!data) continue;
    std::istringstream fields(line);
    std::vector<std::string> values;
    for (std::string v; fields >> v;) values.push_back(v);
    std::string c;
    // Takes the last `dimensions` whitespace-separated fields of a row. For the row "0.1 0.9 3 1"
    // with 2 dimensions it gives "3,1".
    for (std::size_t k = values.size() - static_cast<std::size_t>(dimensions); k < values.size(); ++k) {
      c += (c.empty() ? "" : ",") + values[k];
    }
    coordinates.push_back(c);
  }
  return coordinates;
}

/// A 2 x 2 map whose nodes sit at their own grid coordinates: the node at (x, y) has the
/// weights (x, y); it is node x · 2 + y.
const char* const kSquare = "2 rect 2 2 bubble\n0 0\n1 0\n0 1\n1 1\n";

class KartloMap : public ScratchDirTest {
 protected:
  KartloMap() : ScratchDirTest("kartlo-map-") {}

  // Returns the full path as a string, ready to pass as a program argument.
  std::string Put(const std::string& name, const std::string& text) const {
    WriteFile(Path(name), text);
    return Path(name).string();
  }
};

TEST_F(KartloMap, IrisCsvGivesKartlosCoordinates) {
  const fs::path source(KARTLO_SOURCE_DIR);
  const std::string map = (source / "examples/iris-map.net").string();
  std::istringstream in;
  std::ostringstream out, err;
  const std::string kartloArgs[] = {"Kartlo", map, (source / "examples/iris.dat").string(),
                                    Path("coordinates.dat").string()};
  const char* argv[] = {kartloArgs[0].c_str(), kartloArgs[1].c_str(), kartloArgs[2].c_str(),
                        kartloArgs[3].c_str()};
  // Kartlo's own output for the same map and data serves as the reference. Its messages are shown
  // if it fails.
  ASSERT_EQ(kartlo::RunKartlo(4, argv, in, out, err), 0) << out.str() << err.str();
  const std::vector<std::string> expected = KartloCoordinates(ReadFile(Path("coordinates.dat")), 2);
  ASSERT_EQ(expected.size(), 150U);

  // Species is dropped so that only value columns remain to be mapped.
  const Outcome mapped = Map({"--drop", "Species", map, (source / "data/iris.csv").string()});
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_EQ(mapped.err, "");
  std::vector<std::string> lines = Lines(mapped.out);
  // The output is a header line plus one line per row. The header is removed before the comparison
  // with Kartlo's coordinates.
  ASSERT_EQ(lines.size(), 151U);
  EXPECT_EQ(lines.front(), "coord0,coord1");
  lines.erase(lines.begin());
  EXPECT_EQ(lines, expected);
}

TEST_F(KartloMap, WritesTheColumnsAskedFor) {
  const std::string map = Put("square.cod", kSquare);
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    std::string output;
  };
  const std::string csv = "id,x,y,tag\nr1,0.75,0.25,p\nr2,0,0.875,q\n";
  // For r1 (0.75, 0.25) the squared distances to (0,0), (1,0), (0,1) and (1,1) are 0.625, 0.125,
  // 1.125 and 0.625, so (1,0) wins: node 1 · 2 + 0 = 2, sqdist 0.125. r2 (0, 0.875) is 0.015625
  // from (0,1), which is node 1. Kept columns come first, in the order --keep names them, where
  // "1" is the first column by number. The coordinates follow, then node and sqdist.
  const Case cases[] = {
      {"kept and dropped", csv, {"--keep", "id", "--drop", "tag"}, "id,coord0,coord1\nr1,1,0\nr2,0,1\n"},
      {"kept in the order named, node and distance", csv,
       {"--keep", "tag,1", "--index", "--distance"},
       "tag,id,coord0,coord1,node,sqdist\np,r1,1,0,2,0.125\nq,r2,0,1,1,0.015625\n"},
      {"whitespace without header", "r1 0.75 0.25\n\nr2  0 0.875\n", {"--keep", "1"},
       "r1 1 0\nr2 0 1\n"},
      {"tabs, a quoted field kept as it stands", "name\ta\tb\n\"x y\"\t0.75\t0.25\n",
       {"--keep", "name"}, "name\tcoord0\tcoord1\n\"x y\"\t1\t0\n"},
      {"forced header", "1,2\n0.75,0.25\n", {"--header"}, "coord0,coord1\n1,0\n"},
      {"forced delimiter", "0.75|0.25\n", {"--delimiter", "|"}, "1|0\n"},
      {"only a header", "x,y\n", {}, "coord0,coord1\n"},
      {"nothing", "", {}, ""},
  };
  // In each case the options come first and the map last, and the rows are read from standard
  // input.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    args.push_back(map);
    const Outcome run = Map(args, c.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.output);
  }
}

TEST_F(KartloMap, RefusesRowsWithMissingValuesUnlessAskedToSkipThem) {
  const std::string map = Put("square.cod", kSquare);
  struct Case {
    std::string input;
    std::string err;
  };
  // A missing value or an unreadable number stops the run with status 1, naming the line and the
  // column. Line numbers count the header line. Squaring 1e300 overflows to infinity for every
  // node, so no winner exists.
  const Case cases[] = {
      {"x,y\n0.75,0.25\n0.75,\n",
       "kartlo-map: (standard input):3: column 2 ('y') has no value; give --missing=skip to map "
       "such rows on the values they have\n"},
      {"0.75 NA\n0.5 0.5\n", "kartlo-map: (standard input):1: column 2 has no value ('NA'); give "
                    "--missing=skip to map such rows on the values they have\n"},
      {"x,y\ninf,1\n", "kartlo-map: (standard input):2: column 1 ('x') holds 'inf', which is not finite\n"},
      {"x,y\nabc,1\n", "kartlo-map: (standard input):2: column 1 ('x') holds 'abc', not a number\n"},
      {"x,y\n1e300,1\n",
       "kartlo-map: (standard input):2: no node has a finite squared distance to this row (its "
       "values are too large)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Outcome run = Map({map}, c.input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }

  // Skipped: each row on the values it has; of equal distances the lowest node wins.
  const Outcome skip = Map({"--missing=skip", "--index", "--distance", map},
                           "x,y\n0.75,\nNA,NA\n,0.875\n0.75,0.25\n");
  EXPECT_EQ(skip.status, 0);
  // "0.75," uses x only: nodes 2 (1,0) and 3 (1,1) are both 0.0625 away, and node 2 wins. ",0.875"
  // uses y only: nodes 1 (0,1) and 3 tie at 0.015625, and node 1 wins. The row with no value keeps
  // its place as empty fields.
  EXPECT_EQ(skip.out,
            "coord0,coord1,node,sqdist\n1,0,2,0.0625\n,,,\n0,1,1,0.015625\n1,0,2,0.125\n");
  // Such rows are counted on standard error instead of being refused.
  EXPECT_EQ(skip.err, "kartlo-map: 1 row without any value written without coordinates\n");
  // In whitespace-separated input, the row without values is echoed as read, "NA NA", rather than
  // written as empty fields.
  const Outcome spaced = Map({"--missing=skip", map}, "NA NA\n0.75 0.25\n");
  EXPECT_EQ(spaced.out, "NA NA\n1 0\n");
}

/// SOM_PAK's own mapping: the first node in codebook order of the smallest squared distance
/// over the components a vector has. Reads the files itself, as SOM_PAK does.
struct SomPakReference {
  // Read from the codebook header: dim from its first field, xdim and ydim from its third and
  // fourth.
  int dim = 0;
  int xdim = 0;
  int ydim = 0;
  std::vector<std::vector<double>> codebook;  ///< in file order

  // Gives the whitespace-separated tokens of each line, skipping empty lines and lines that start
  // with '#'. The header line becomes the first record.
  static std::vector<std::vector<std::string>> Records(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    for (const std::string& line : Lines(text)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream in(line);
      std::vector<std::string> tokens;
      for (std::string t; in >> t;) tokens.push_back(t);
      if (!tokens.empty()) records.push_back(tokens);
    }
    return records;
  }

  // Weights come from the first dim tokens of each record after the header. Further tokens on a
  // line are ignored.
  explicit SomPakReference(const std::string& codebookText) {
    auto records = Records(codebookText);
    dim = std::stoi(records[0][0]);
    xdim = std::stoi(records[0][2]);
    ydim = std::stoi(records[0][3]);
    for (std::size_t r = 1; r < records.size(); ++r) {
      std::vector<double> w;
      for (int j = 0; j < dim; ++j) w.push_back(std::stod(records[r][static_cast<std::size_t>(j)]));
      codebook.push_back(w);
    }
  }

  /// The entries of equal smallest distance to `vector` ("x" missing), in file order.
  std::vector<int> Winners(const std::vector<std::string>& vector) const {
    std::vector<int> winners;
    // A vector whose first dim components are all "x" has no winner. The caller reads this as
    // SOM_PAK passing the vector over.
    if (std::count(vector.begin(), vector.begin() + dim, "x") == dim) return winners;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t e = 0; e < codebook.size(); ++e) {
      double sum = 0.0;
      for (int j = 0; j < dim; ++j) {
        if (vector[static_cast<std::size_t>(j)] == "x") continue;
        const double diff = std::stod(vector[static_cast<std::size_t>(j)]) - codebook[e][static_cast<std::size_t>(j)];
        sum = sum + diff * diff;
      }
      // A strictly smaller sum empties the list, and the equality test just after then adds this
      // entry. So winners holds every entry at the best distance, in file order.
      if (sum < best) {
        best = sum;
        winners.clear();
      }
      if (sum == best) winners.push_back(static_cast<int>(e));
    }
    return winners;
  }
};

TEST_F(KartloMap, ACodebookAndDataFromSomPakMapAsSomPakMapsThem) {
  const fs::path fixtures = fs::path(KARTLO_TEST_DATA_DIR) / "companion";
  const std::string codebook = ReadFile(fixtures / "som.cod");
  const std::string data = ReadFile(fixtures / "som.dat");
  // Converted, then mapped.
  const Outcome toNetwork = Convert({(fixtures / "som.cod").string(), Path("som.net").string()});
  ASSERT_EQ(toNetwork.status, 0) << toNetwork.err;
  const Outcome toCsv = Convert({(fixtures / "som.dat").string(), Path("som.csv").string()});
  ASSERT_EQ(toCsv.status, 0) << toCsv.err;
  const Outcome mapped =
      Map({"--missing=skip", "--keep", "label", Path("som.net").string(), Path("som.csv").string()});
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_EQ(mapped.err, "kartlo-map: 1 row without any value written without coordinates\n");
  // The codebook itself is a map too, with the same result.
  EXPECT_EQ(Map({"--missing=skip", "--keep", "label", (fixtures / "som.cod").string(),
                 Path("som.csv").string()})
                .out,
            mapped.out);

  const SomPakReference reference(codebook);
  auto vectors = SomPakReference::Records(data);
  vectors.erase(vectors.begin());  // the header
  const std::vector<std::string> lines = Lines(mapped.out);
  // The vector with no values still gets its line, so the output has one line per vector plus the
  // header.
  ASSERT_EQ(lines.size(), vectors.size() + 1);
  EXPECT_EQ(lines[0], "label,coord0,coord1");
  int ties = 0;
  for (std::size_t r = 0; r < vectors.size(); ++r) {
    SCOPED_TRACE("vector " + std::to_string(r + 1));
    const std::string& line = lines[r + 1];
    // The label is written first, so everything after the first comma is the coordinate pair.
    const std::string coordinates = line.substr(line.find(',') + 1);
    const std::vector<int> winners = reference.Winners(vectors[r]);
    if (winners.empty()) {  // every component missing: SOM_PAK passes the vector over
      EXPECT_EQ(coordinates, ",");
      continue;
    }
    // SOM_PAK's winner is the first in file order; of exact ties we give the lowest node in
    // the map's order, node x · ydim + y.
    int entry = winners.front();
    for (int e : winners) {
      // SOM_PAK numbers entries with x running fastest, so entry n sits at (n % xdim, n / xdim)
      // and is map node (n % xdim) · ydim + n / xdim. For example, with xdim 4 and ydim 3, entry 5
      // is at (1, 1) and is node 4.
      const auto node = [&](int n) { return (n % reference.xdim) * reference.ydim + n / reference.xdim; };
      if (node(e) < node(entry)) entry = e;
    }
    // Counts the vectors where the lowest-node rule picks an entry other than SOM_PAK's first one.
    if (entry != winners.front()) ++ties;
    EXPECT_EQ(coordinates, std::to_string(entry % reference.xdim) + "," +
                               std::to_string(entry / reference.xdim));
  }
  EXPECT_EQ(ties, 2) << "the fixture's ties between entries 1 and 4 should be met";
}

// Data set files and SOM_PAK data map as the delimited text they convert to, told by their
// content or by --from; a column of whole numbers is rows, as every program reads it.
TEST_F(KartloMap, EveryDataFormatMapsAlike) {
  const fs::path fixtures = fs::path(KARTLO_TEST_DATA_DIR) / "companion";
  const std::string map = (fixtures / "som.cod").string();
  const std::string data = (fixtures / "som.dat").string();
  // The same SOM_PAK data is converted both to a CSV and to a data set file.
  ASSERT_EQ(Convert({data, Path("som.csv").string()}).status, 0);
  ASSERT_EQ(Convert({data, Path("som.dat").string()}).status, 0);
  // The reference run reads the CSV, drops the label and adds the node index.
  const Outcome reference =
      Map({"--missing=skip", "--index", "--drop", "label", map, Path("som.csv").string()});
  ASSERT_EQ(reference.status, 0) << reference.err;
  // Without the header line the delimited text gives.
  const std::string rows = reference.out.substr(reference.out.find('\n') + 1);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"SOM_PAK data", {data}},
      {"a data set file", {Path("som.dat").string()}},
      {"SOM_PAK data named", {"--from", "sompak-data", data}},
      {"both, one after the other", {data, Path("som.dat").string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--missing=skip", "--index", map};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = Map(args);
    EXPECT_EQ(o.status, 0) << o.err;
    // Two inputs are mapped as one stream. Their rows follow each other, with no header line
    // anywhere.
    EXPECT_EQ(o.out, c.args.size() == 2 ? rows + rows : rows);
  }
  // --keep needs the columns of delimited text, so it is refused for SOM_PAK data, and the message
  // names the file.
  EXPECT_EQ(Map({"--keep", "1", map, data}).err, "kartlo-map: " + data + ": --keep is for delimited text\n");
  EXPECT_EQ(Map({map, data}).err, "kartlo-map: " + data + ":6: component 3 has no value; give --missing=skip to use "
                                  "the values a row has\n");
  // One column of whole numbers: three rows, or SOM_PAK data of dimension 1 when named so.
  WriteFile(Path("column.txt"), "1\n5\n7\n");
  // A map with one input and 2 x 1 nodes, whose weights are 0 and 10.
  WriteFile(Path("one.net"), "1 rect 2 1 bubble\n0\n10\n");
  // Read as whitespace-delimited text, the file is three rows. 1 is nearest 0. 5 is 25 from both
  // nodes and goes to the lower node, 0. 7 is nearest 10. The coordinates are joined with spaces,
  // the input's delimiter.
  EXPECT_EQ(Map({Path("one.net").string(), Path("column.txt").string()}).out, "0 0\n0 0\n1 0\n");
  // Named as SOM_PAK data, the first line (1) is the dimension, so only 5 and 7 are mapped. The
  // output uses commas, as in the other SOM_PAK cases.
  EXPECT_EQ(Map({"--from", "sompak-data", Path("one.net").string(), Path("column.txt").string()}).out,
            "0,0\n1,0\n");
}

TEST_F(KartloMap, MapsSeveralInputsAsOne) {
  const std::string map = Put("square.cod", kSquare);
  const std::string a = Put("a.csv", "x,y\n0.75,0.25\n");
  const std::string empty = Put("empty.csv", "");
  const std::string b = Put("b.csv", "x,y\n0,0.875\n");
  // The inputs are a file, an empty file, standard input and another file. The header is written
  // once and the empty file adds nothing. The row (1,1) from standard input lands on the node at
  // (1,1).
  const Outcome run = Map({map, a, empty, "-", b}, "x,y\n1,1\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "coord0,coord1\n1,0\n1,1\n0,1\n");

  const std::string other = Put("other.csv", "u,v\n0,0\n");
  // Every later input must match the first one's header line and field count. The message names
  // both files.
  const Outcome differ = Map({map, a, other});
  EXPECT_EQ(differ.status, 1);
  EXPECT_EQ(differ.err, "kartlo-map: " + other + ":1: the header line differs from the one of " + a + "\n");
  const std::string wide = Put("wide.csv", "x,y,z\n0,0,0\n");
  EXPECT_EQ(Map({map, a, wide}).err, "kartlo-map: " + wide + ":1: 3 fields where " + a + " has 2\n");
}

TEST_F(KartloMap, WritesAResultFileOnlyWhenEveryRowMapped) {
  const std::string map = Put("square.cod", kSquare);
  const std::string good = Put("good.csv", "x,y\n0.75,0.25\n");
  const std::string bad = Put("bad.csv", "x,y\n0.75,0.25\n1,oops\n");
  // A failing row in bad.csv leaves no out.csv behind, even though the file's first row mapped.
  EXPECT_EQ(Map({"-o", Path("out.csv").string(), map, bad}).status, 1);
  EXPECT_FALSE(fs::exists(Path("out.csv")));
  const Outcome run = Map({"-o", Path("out.csv").string(), map, good});
  EXPECT_EQ(run.status, 0);
  // With -o the rows go only to the file, so standard output stays empty.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(Path("out.csv")), "coord0,coord1\n1,0\n");
}

TEST_F(KartloMap, RefusesWhatItCannotMap) {
  const std::string map = Put("square.cod", kSquare);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;
  };
  const std::string notMap = Put("rows.csv", "x,y\n1,2\n");
  // The header promises 2 x 2 = 4 nodes, but only one weight line follows.
  const std::string hexa = Put("bad.cod", "2 rect 2 2 bubble\n0 0\n");
  // Unmappable input gives status 1 and command-line misuse gives status 2. For the two cases with
  // an empty err, only a non-empty message is required. No case writes anything to standard
  // output.
  const Case cases[] = {
      {"value columns", {map}, "x,y,z\n1,2,3\n", 1,
       "kartlo-map: (standard input):1: 3 value columns where the map takes 2 inputs (columns "
       "named by --keep and --drop are not values)\n"},
      {"unknown column", {"--keep", "id", map}, "x,y\n1,2\n", 1,
       "kartlo-map: (standard input):1: --keep: no column is named 'id'\n"},
      {"ragged", {map}, "x,y\n1,2\n3\n", 1,
       "kartlo-map: (standard input):3: 1 field where the first line has 2\n"},
      {"rows as map", {notMap}, "", 1, "kartlo-map: " + notMap + ": not a map: a delimited file\n"},
      {"broken codebook", {hexa}, "", 1,
       "kartlo-map: " + hexa + ":2: the codebook ends after 1 nodes; the header gives 2 x 2 = 4 nodes\n"},
      {"missing map", {Path("none.net").string()}, "", 1,
       "kartlo-map: " + Path("none.net").string() + ": cannot be opened\n"},
      {"map and rows on standard input", {"-"}, "", 2,
       "kartlo-map: standard input cannot hold both the map and the rows\n"},
      {"bad option value", {"--missing=drop", map}, "", 2, ""},
      {"no map", {}, "", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Map(c.args, c.input);
    EXPECT_EQ(run.status, c.status);
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err);
    } else {
      EXPECT_NE(run.err, "");
    }
    EXPECT_EQ(run.out, "");
  }
  const Outcome version = Map({"--version"});
  EXPECT_EQ(version.status, 0);
  // Only the program-name prefix is checked, not the version text that follows.
  EXPECT_EQ(version.out.substr(0, 11), "kartlo-map ");
}

}  // namespace
}  // namespace kartlo
