// kartlo-inspect run in-process: its command line, what it writes where, and how it refuses.

#include "Driver/KartloInspect.h"
#include "Driver/KartloConvert.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Driver/TestFiles.h"
#include "kartlo/Version.h"

namespace {

namespace fs = std::filesystem;
using namespace kartlo::testfiles;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Inspect : public ScratchDirTest {
 protected:
  Inspect() : ScratchDirTest("kartlo-inspect-") {}

  void SetUp() override {
    ScratchDirTest::SetUp();
    // Each test starts from the 2x2 map fixture as map.net and the labelled data fixture as
    // in.dat; cases that need other content overwrite or remove these files.
    WriteFile(Path("map.net"), Fixture("map2x2.net"));
    WriteFile(Path("in.dat"), Fixture("labelled.dat"));
  }

  /// Runs the program on `args` (after the program name) with `input` as standard input;
  /// "@" in an argument stands for the scratch directory.
  Outcome Run(std::vector<std::string> args, const std::string& input = "") const {
    // The program name goes first so that the argument vector looks like main's, with the caller's
    // words from index 1.
    std::vector<std::string> words{"kartlo-inspect"};
    for (std::string& a : args) {
      // Only the first '@' of each argument is replaced, so "@p" becomes the scratch directory, a
      // slash and "p"; any later '@' in the same word is passed on unchanged.
      if (a.find('@') != std::string::npos) a.replace(a.find('@'), 1, dir_.string() + "/");
      words.push_back(a);
    }
    // The pointers borrow from `words`, which outlives the call below, and the trailing nullptr
    // mirrors the null entry that ends a real argv.
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    std::istringstream in(input);
    std::ostringstream out, err;
    Outcome o;
    // argc counts the words but not the terminating nullptr, and the string streams stand in for
    // the standard streams so each test can compare exactly what went to output and to error.
    o.status = kartlo::RunKartloInspect(static_cast<int>(words.size()), argv.data(), in, out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
  }
};

// A usage error must give status 2, leave standard output empty, begin standard error with the
// program's name and the message, and somewhere point at --help.
TEST_F(Inspect, UsageErrorsEndWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the first line on standard error, without the program's name
  };
  // The last three cases have empty messages, so for an unknown --format, a negative --threads or
  // a third positional argument only the status, the prefix "kartlo-inspect: " and the help hint
  // are checked.
  const Case cases[] = {
      {{}, "MAP is required"},
      {{"-", "-"}, "MAP and DATA cannot both be standard input"},
      {{"@map.net", "--svg", "-"}, "--svg takes a prefix for several files, not -"},
      {{"@map.net", "--component", "1"}, "--component, --slice and --title choose pictures: add --svg or --html"},
      {{"@map.net", "--slice", "0"}, "--component, --slice and --title choose pictures: add --svg or --html"},
      {{"@map.net", "--title", "t"}, "--component, --slice and --title choose pictures: add --svg or --html"},
      {{"@map.net", "--svg", "@p", "--slice", "x"}, "--slice x: give the coordinates C2,C3,... as whole numbers, or all"},
      {{"@map.net", "--svg", "@p", "--slice", "1,all"}, "--slice all: give the coordinates C2,C3,... as whole numbers, or all"},
      {{"@map.net", "--svg", "@p", "--slice", "1.5"}, "--slice 1.5: give the coordinates C2,C3,... as whole numbers, or all"},
      {{"@map.net", "--format", "xml"}, ""},
      {{"@map.net", "--threads", "-1"}, ""},
      {{"@map.net", "@in.dat", "extra"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    // rfind with position 0 only matches at the start, so this checks that the error text begins
    // with the prefix rather than merely containing it.
    EXPECT_EQ(o.err.rfind("kartlo-inspect: " + c.message, 0), 0u) << o.err;
    EXPECT_NE(o.err.find("Try 'kartlo-inspect --help' for more information."), std::string::npos);
  }
}

// --version prints exactly the name and the library's version string on one line; --help must
// mention every positional argument and option the other tests use, and the neighbour rule.
TEST_F(Inspect, HelpAndVersion) {
  Outcome o = Run({"--version"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, std::string("kartlo-inspect ") + kartlo::kVersion + "\n");
  o = Run({"--help"});
  EXPECT_EQ(o.status, 0);
  for (const char* text : {"MAP", "DATA", "--format", "--svg", "--html", "--component", "--slice", "--title",
                           "--threads", "nodes 1 apart along one grid dimension"}) {
    EXPECT_NE(o.out.find(text), std::string::npos) << text;
  }
}

TEST_F(Inspect, RefusalsNameTheFileAndEndWithStatusOne) {
  const std::string map = Fixture("map2x2.net");
  const std::string data = Fixture("labelled.dat");
  // The cube text turns the 2x2 grid into a 2 x 1 x 2 grid of the same four neurons, so it still
  // loads, but any picture of it needs a slice.
  const std::string cube = Replace(Replace(Replace(map, "[Dimensions = 2]", "[Dimensions = 3]"),
                                           "[Dimension=1 Size=2 ]", "[Dimension=1 Size=1 ]\n[Dimension=2 Size=2 ]"),
                                   "", "");
  struct Case {
    const char* name;
    std::string mapText;
    std::string dataText;
    std::vector<std::string> options;
    std::string err;  // "@" stands for the scratch directory
  };
  // These refusals must match standard error exactly, including the file name and, where the
  // parser reports one, the line number; a case with empty text leaves that file absent.
  const Case cases[] = {
      {"missing map", "", data, {}, "kartlo-inspect: @map.net: cannot open the map\n"},
      {"missing data", map, "", {}, "kartlo-inspect: @in.dat: cannot open the data\n"},
      {"syntax error in the map", Replace(map, "[~Layer]", "[~Lyer]"), data, {},
       "kartlo-inspect: @map.net:23: Unexpected End Tag\n"},
      {"not a Kohonen map",
       Replace(Replace(map, "[NetworkType = Kohonen]", "[NetworkType = Basic]"),
               "[Dimensions = 2]\n[Dimension=0 Size=2 ]\n[Dimension=1 Size=2 ]\n[~Dimensions]\n", ""),
       data, {}, "kartlo-inspect: @map.net: the network is of type Basic, not a Kohonen map\n"},
      {"grid of other size", Replace(map, "[Dimension=1 Size=2 ]", "[Dimension=1 Size=3 ]"), data, {},
       "kartlo-inspect: @map.net:49: Kohonen map layer has 4 neurons, its grid 6 nodes\n"},
      {"syntax error in the data", map, Replace(data, "0.9 0.1", "0.9 [x"), {},
       "kartlo-inspect: @in.dat:12: Token (number) expected\n"},
      {"input count differs", map, "[DataSet]\n[Rows = 1]\n[Inputs = 3]\n[Data]\n0.1 0.2 0.3\n[~Data]\n[~DataSet]\n",
       {}, "kartlo-inspect: @in.dat: the data has 3 inputs but the map has 2\n"},
      {"no columns", map, "[DataSet]\n[Rows = 0]\n[Inputs = 0]\n[Data]\n[~Data]\n[~DataSet]\n", {},
       "kartlo-inspect: @in.dat:4: the data set has no columns\n"},
      {"not-a-number input", map, Replace(data, "0.9 0.1", "nan 0.1"), {},
       "kartlo-inspect: @in.dat:13: row 2, input 1 has no value; give --missing=skip to use the "
       "values a row has\n"},
      {"component beyond the map's", map, data, {"--svg", "@p", "--component", "3"},
       "kartlo-inspect: --component 3: the map's components are 1 to 2, or all\n"},
      {"three dimensions, no slice", cube, data, {"--svg", "@p"},
       "kartlo-inspect: @map.net: The grid has 3 dimensions and a picture shows two: it needs the "
       "coordinate of dimension 2 (1 value): give it with --slice (--slice 0 for the first), or "
       "draw every slice with --slice all\n"},
      {"three dimensions, a slice beyond them", cube, data, {"--svg", "@p", "--slice", "2"},
       "kartlo-inspect: @map.net: Coordinate 2 of the slice is 2 but must be 0 to 1\n"},
      {"unwritable pictures", map, data, {"--svg", "@no/such/dir/p"},
       "kartlo-inspect: @no/such/dir/p-umatrix.svg: cannot write the file: No such file or directory\n"},
  };
  // Both files are removed before each case so that an empty text really means a missing file and
  // nothing is left over from the previous case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Path("map.net"));
    fs::remove(Path("in.dat"));
    if (!c.mapText.empty()) WriteFile(Path("map.net"), c.mapText);
    if (!c.dataText.empty()) WriteFile(Path("in.dat"), c.dataText);
    std::vector<std::string> args{"@map.net", "@in.dat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 1);
    std::string err = c.err;
    // Unlike Run, this replaces every '@' in the expected message, since a message may name the
    // scratch directory more than once.
    for (auto at = err.find('@'); at != std::string::npos; at = err.find('@'))
      err.replace(at, 1, dir_.string() + "/");
    EXPECT_EQ(o.err, err);
  }
}

TEST_F(Inspect, SummaryFormats) {
  Outcome text = Run({"@map.net", "@in.dat"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_NE(text.out.find("hits                0 to 1 rows per node; 1 of 4 nodes never hit\n"), std::string::npos)
      << text.out;

  const Outcome csv = Run({"--format", "csv", "@map.net", "@in.dat"});
  EXPECT_EQ(csv.status, 0);
  // Each node's neighbours lie at distance 1 from it, so every U-matrix value is 1, and node 1 has
  // no rows, so its label and label_share fields stay empty.
  EXPECT_EQ(csv.out,
            "node,c0,c1,hits,umatrix,label,label_share,w1,w2\n0,0,0,1,1,a,1,0,0\n1,0,1,0,1,,,0,1\n"
            "2,1,0,1,1,b,1,1,0\n3,1,1,1,1,c,1,1,1\n");
  // With --format csv, standard output holds only the table and the summary figures move to
  // standard error.
  EXPECT_NE(csv.err.find("topographic error: 0 (0 of 3 rows"), std::string::npos) << csv.err;

  const Outcome json = Run({"--format", "json", "@map.net", "@in.dat"});
  EXPECT_EQ(json.status, 0);
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["data"]["rows"], 3);
  EXPECT_EQ(j["labels"], nlohmann::json::array({"a", "b", "c"}));

  // The map alone; the map from standard input; the data from standard input.
  const Outcome alone = Run({"--format", "csv", "@map.net"});
  // Without data the table drops the hits, label and label_share columns but keeps coordinates,
  // U-matrix and weights.
  EXPECT_EQ(alone.out, "node,c0,c1,umatrix,w1,w2\n0,0,0,1,0,0\n1,0,1,1,0,1\n2,1,0,1,1,0\n3,1,1,1,1,1\n");
  const Outcome piped = Run({"--format", "csv", "-", "@in.dat"}, Fixture("map2x2.net"));
  // A map read from standard input must produce the same table as the same map read from a file.
  EXPECT_EQ(piped.out, csv.out);
  const Outcome fed = Run({"@map.net", "-"}, Fixture("labelled.dat"));
  EXPECT_NE(fed.out.find("data                (standard input): 3 rows, 3 labelled"), std::string::npos) << fed.out;
}

TEST_F(Inspect, PicturesAndReport) {
  // "2,all" asks for component 2 and then every component, and the output expects each component
  // plane only once, so six pictures come out: four maps and two component planes.
  const Outcome o = Run({"@map.net", "@in.dat", "--svg", "@p", "--component", "2,all", "--html", "@r.html"});
  EXPECT_EQ(o.status, 0) << o.err;
  for (const char* name : {"p-umatrix.svg", "p-hits.svg", "p-labels.svg", "p-composition.svg", "p-component-1.svg",
                           "p-component-2.svg"}) {
    SCOPED_TRACE(name);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(Path(name).c_str()));
    // Each picture of the 2x2 grid draws one rect per node inside the group of class "cells".
    EXPECT_EQ(doc.select_nodes("//g[@class='cells']/rect").size(), 4u);
  }
  const std::string page = ReadFile(Path("r.html"));
  std::size_t svgs = 0;
  // The page embeds every picture inline, so counting "<svg " openings counts the pictures.
  for (std::size_t at = page.find("<svg "); at != std::string::npos; at = page.find("<svg ", at + 1)) ++svgs;
  EXPECT_EQ(svgs, 6u);
  EXPECT_NE(page.find("id=\"component-2-gradient\""), std::string::npos);

  // Without labels no label map; the page on standard output takes the summary's place.
  WriteFile(Path("plain.dat"), "[DataSet]\n[Rows = 1]\n[Inputs = 2]\n[Data]\n0.1 0.2\n[~Data]\n[~DataSet]\n");
  // The plain data has no labels, so the label map and the composition picture are skipped;
  // "--html -" sends the page to standard output in place of the summary, and standard error stays
  // empty.
  const Outcome plain = Run({"@map.net", "@plain.dat", "--svg", "@q", "--html", "-"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(fs::exists(Path("q-hits.svg")));
  EXPECT_FALSE(fs::exists(Path("q-labels.svg")));
  EXPECT_FALSE(fs::exists(Path("q-composition.svg")));
  EXPECT_EQ(plain.out.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(plain.err, "");
}

// With --slice all, each picture is drawn once per value of coordinate 2, and "-slice-" and that
// value are added to each file name.
TEST_F(Inspect, SliceAllDrawsEveryPlaneWithItsSliceInTheFileNames) {
  // A 2 x 1 x 2 grid: two slices of two nodes each.
  WriteFile(Path("cube.net"), Replace(Replace(Fixture("map2x2.net"), "[Dimensions = 2]", "[Dimensions = 3]"),
                                      "[Dimension=1 Size=2 ]", "[Dimension=1 Size=1 ]\n[Dimension=2 Size=2 ]"));
  const Outcome all = Run({"@cube.net", "@in.dat", "--svg", "@p", "--slice", "all", "--component", "1",
                           "--html", "@r.html", "--title", "Cube"});
  ASSERT_EQ(all.status, 0) << all.err;
  for (const char* kind : {"umatrix", "hits", "labels", "component-1"}) {
    for (int slice : {0, 1}) {
      const std::string name = std::string("p-") + kind + "-slice-" + std::to_string(slice) + ".svg";
      SCOPED_TRACE(name);
      pugi::xml_document doc;
      ASSERT_TRUE(doc.load_file(Path(name).c_str()));
      // Each slice of the 2 x 1 x 2 grid has 2 x 1 = 2 nodes, so two cell rects.
      EXPECT_EQ(doc.select_nodes("//g[@class='cells']/rect").size(), 2u);
      const pugi::xpath_node_set title = doc.select_nodes("/svg/g/text");
      // " of Cube" is 8 characters, so finding it at size minus 8 means the first title text ends
      // with the --title text; a missing match returns npos and fails.
      EXPECT_EQ(std::string(title[0].node().child_value()).find(" of Cube"), std::string(title[0].node().child_value()).size() - 8);
      EXPECT_NE(std::string(title[1].node().child_value()).find("; slice coordinate 2 = " + std::to_string(slice)),
                std::string::npos);
    }
  }
  // Once every slice is drawn, no picture keeps the unsliced name.
  EXPECT_FALSE(fs::exists(Path("p-umatrix.svg")));
  const std::string page = ReadFile(Path("r.html"));
  EXPECT_NE(page.find("<title>Map inspection: Cube</title>"), std::string::npos);
  for (const char* heading : {"<h2>Maps, coordinate 2 = 0</h2>", "<h2>Component planes, coordinate 2 = 1</h2>"})
    EXPECT_NE(page.find(heading), std::string::npos) << heading;
  EXPECT_NE(page.find("id=\"component-1-slice-1-gradient\""), std::string::npos);

  // One slice named keeps the names of a flat grid's pictures; a flat grid takes all as itself.
  ASSERT_EQ(Run({"@cube.net", "--svg", "@one", "--slice", "1"}).status, 0);
  EXPECT_TRUE(fs::exists(Path("one-umatrix.svg")));
  ASSERT_EQ(Run({"@map.net", "--svg", "@flat", "--slice", "all"}).status, 0);
  EXPECT_TRUE(fs::exists(Path("flat-umatrix.svg")));
  EXPECT_FALSE(fs::exists(Path("flat-umatrix-slice.svg")));
}

}  // namespace

namespace {

/// The rows of labelled.dat as delimited text and SOM_PAK data.
TEST_F(Inspect, DelimitedTextAndSomPakDataMeasureAsTheDataSetDoes) {
  // The table from the data set file is the reference that every other encoding of the same three
  // labelled rows must reproduce exactly.
  const Outcome reference = Run({"--format", "csv", "@map.net", "@in.dat"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> options;
  };
  // --label takes a column name or a 1-based column number, --drop removes a column from the
  // inputs, and a SOM_PAK file gives its input count on its first line, may contain comment lines,
  // and may end a row with a label.
  const Case cases[] = {
      {"CSV with a header, label by name", "x,y,species\n0.1,0.2,a\n0.9,0.1,b\n0.6,0.7,c\n", {"--label", "species"}},
      {"label first, by number, an id dropped", "species;id;x;y\na;1;0.1;0.2\nb;2;0.9;0.1\nc;3;0.6;0.7\n",
       {"--label", "1", "--drop", "id", "--delimiter", ";"}},
      {"TSV without a header", "0.1\t0.2\ta\n0.9\t0.1\tb\n0.6\t0.7\tc\n", {"--label", "3", "--no-header"}},
      {"SOM_PAK data", "2\n# a comment\n0.1 0.2 a\n0.9 0.1 b\n0.6 0.7 c\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in.txt"), c.text);
    std::vector<std::string> args{"--format", "csv", "@map.net", "@in.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, reference.out);
  }
  // Without a label column the rows are measured, and no label map is made.
  WriteFile(Path("in.csv"), "x,y\n0.1,0.2\n0.9,0.1\n0.6,0.7\n");
  const Outcome unlabelled = Run({"--format", "csv", "@map.net", "@in.csv"});
  EXPECT_EQ(unlabelled.status, 0) << unlabelled.err;
  // The same three rows without labels give the hits but neither label column.
  EXPECT_EQ(unlabelled.out,
            "node,c0,c1,hits,umatrix,w1,w2\n0,0,0,1,1,0,0\n1,0,1,0,1,0,1\n2,1,0,1,1,1,0\n3,1,1,1,1,1,1\n");
}

// Every map format and every data format any program reads, told by the content or forced
// by --from, measures alike.
TEST_F(Inspect, ReadsEveryMapAndDataFormat) {
  const Outcome reference = Run({"--format", "csv", "@map.net", "@in.dat"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  {
    const std::string net = Path("map.net").string();
    const std::string cod = Path("map.cod").string();
    // kartlo-convert writes map.net out again as a SOM_PAK codebook, so the same weights can be
    // read in another format.
    const char* argv[] = {"kartlo-convert", net.c_str(), cod.c_str(), nullptr};
    std::istringstream in;
    std::ostringstream out, err;
    ASSERT_EQ(kartlo::RunKartloConvert(3, argv, in, out, err), 0) << err.str();
  }
  WriteFile(Path("som.txt"), "2\n0.1 0.2 a\n0.9 0.1 b\n0.6 0.7 c\n");
  // The three bytes are the UTF-8 byte order mark; the data set reader must skip it before the
  // first tag.
  WriteFile(Path("bom.dat"), "\xEF\xBB\xBF" + Fixture("labelled.dat"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a SOM_PAK codebook", {"@map.cod", "@in.dat"}},
      {"a codebook forced", {"--from", "sompak-codebook", "@map.cod", "@in.dat"}},
      {"SOM_PAK data", {"@map.cod", "@som.txt"}},
      {"both forced", {"--from", "sompak-data", "--from", "network", "@map.net", "@som.txt"}},
      {"a byte order mark", {"@map.net", "@bom.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--format", "csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, reference.out);
  }
  // A column of whole numbers is one column of rows, as every program reads it, unless
  // --from says it is SOM_PAK data.
  WriteFile(Path("column.txt"), "1\n5\n7\n");
  const std::string column = Path("column.txt").string();
  // Dropping column 1 leaves no value columns, which shows that without --from the first line "1"
  // is read as a value, not as a SOM_PAK input count.
  EXPECT_EQ(Run({"--drop", "1", "@map.net", "@column.txt"}).err,
            "kartlo-inspect: " + column + ":1: the data has no value columns\n");
  // Forced as SOM_PAK, "1" becomes the input count, and 1 input does not match the map's 2.
  EXPECT_EQ(Run({"--from", "sompak-data", "@map.net", "@column.txt"}).err,
            "kartlo-inspect: " + column + ": the data has 1 inputs but the map has 2\n");
  EXPECT_EQ(Run({"@map.net", "@column.txt"}).err, "kartlo-inspect: " + column + ": the data has 1 inputs but the map has 2\n");
  // A third or second map format is a usage error, so the help hint follows the message.
  EXPECT_EQ(Run({"--from", "network", "--from", "sompak-codebook", "@map.net", "@in.dat"}).err,
            "kartlo-inspect: --from: one format for the map and one for the data, at most\n" + std::string(
            "Try 'kartlo-inspect --help' for more information.\n"));
  // A label list of bytes the data set syntax separates at is read as the syntax says, with a
  // warning naming its line.
  WriteFile(Path("bytes.dat"), "[DataSet]\n[Rows = 2]\n[Inputs = 2]\n[ExpectedOutputs = Labels]\n[Data]\n"
                               "0.1 0.2 [a ]\n0.9 0.1 [café ]\n[~Data]\n[~DataSet]\n");
  const Outcome bytes = Run({"--format", "json", "@map.net", "@bytes.dat"});
  EXPECT_EQ(bytes.status, 0);
  EXPECT_EQ(bytes.err, "kartlo-inspect: " + Path("bytes.dat").string() +
                           ":7: warning: a label list holds bytes outside printable ASCII, which separate a "
                           "data set file's labels, so such labels are read cut or split\n");
  // A network file forced as a data set is refused at its third line, where the data set tag is
  // required.
  EXPECT_EQ(Run({"--from", "dataset", "@map.net", "@map.net"}).err,
            "kartlo-inspect: " + Path("map.net").string() + ":3: [DATASET] expected\n");
}

// With --missing=skip a row is measured on the values it has; a row without any is left out.
TEST_F(Inspect, MissingValuesSkippedAreMeasuredOnTheValuesARowHas) {
  // The three texts encode the same five rows, with empty fields or NA, x and nan standing for
  // missing values; row c has no values at all.
  const std::string csv = "x,y,species\n0.1,,a\n,0.9,b\nNA,NA,c\n0.9,0.1,d\n0.6,0.7,e\n";
  const std::string som = "2\n0.1 x a\nx 0.9 b\nx x c\n0.9 0.1 d\n0.6 0.7 e\n";
  const std::string dataSet =
      "[DataSet]\n[Rows = 5]\n[Inputs = 2]\n[ExpectedOutputs = Labels]\n[Data]\n0.1 nan [a ]\n"
      "nan 0.9 [b ]\nnan nan [c ]\n0.9 0.1 [d ]\n0.6 0.7 [e ]\n[~Data]\n[~DataSet]\n";
  for (const std::string& text : {csv, som, dataSet}) {
    SCOPED_TRACE(text);
    WriteFile(Path("in.txt"), text);
    // Only the CSV text needs its label column named; SOM_PAK and the data set carry labels in
    // their own syntax.
    const std::vector<std::string> options =
        text == csv ? std::vector<std::string>{"--label", "species"} : std::vector<std::string>{};
    std::vector<std::string> args{"--format", "csv", "--missing=skip", "@map.net", "@in.txt"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    // (0.1, -) is nearest node 0 by x; (-, 0.9) node 1 by y.
    EXPECT_EQ(o.out, "node,c0,c1,hits,umatrix,label,label_share,w1,w2\n0,0,0,1,1,a,1,0,0\n1,0,1,1,1,b,1,0,1\n"
                     "2,1,0,1,1,d,1,1,0\n3,1,1,1,1,e,1,1,1\n");
    const std::string name = Path("in.txt").string();
    // The figures of the summary follow on standard error.
    const std::string warnings = "kartlo-inspect: " + name + ": warning: 2 rows with missing values measured on the "
                                 "values they have\nkartlo-inspect: " + name + ": warning: 1 row without any value left out\n";
    // Only the two warnings at the start are compared exactly; the summary figures after them are
    // not.
    EXPECT_EQ(o.err.substr(0, warnings.size()), warnings);
  }
}

// Every refusal of delimited text gives status 1, prints nothing on standard output, and names the
// file, followed by the line number where the problem lies on one line.
TEST_F(Inspect, DelimitedTextRefusalsSayWhere) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    std::string err;  // after "kartlo-inspect: @in.csv"
  };
  // 1e999 overflows to infinity and is refused even with --missing=skip; a field longer than the
  // quote limit is cut to 32 bytes plus "..." and its length; too many inputs suggest the first
  // non-numeric column as the label, by name with a header and by 1-based number without one.
  const Case cases[] = {
      {"text for a value", "x,y\n0.1,0.2\n0.9,high\n", {}, ":3: column 2 ('y') holds 'high', not a number\n"},
      {"missing value", "x,y\n0.1,0.2\n0.9,NA\n", {},
       ":3: column 2 ('y') has no value; give --missing=skip to use the values a row has\n"},
      {"infinite value", "0.1,0.2\n0.9,1e999\n", {"--no-header"},
       ":2: column 2 holds '1e999', which is not finite; give --missing=skip to use the values a row "
       "has\n"},
      {"infinite value, missing skipped", "0.1,0.2\n0.9,1e999\n", {"--no-header", "--missing=skip"},
       ":2: column 2 holds '1e999', which is not finite; give --missing=skip to use the values a row "
       "has\n"},
      {"short row", "x,y\n0.1,0.2\n0.9\n", {}, ":3: 1 field where the first line has 2\n"},
      {"unknown label column", "x,y\n0.1,0.2\n", {"--label", "species"}, ":1: --label: no column is named 'species'\n"},
      {"too many inputs", "x,y,z\n0.1,0.2,0.3\n", {},
       ": the data has 3 inputs but the map has 2; leave the columns that are not inputs out with --drop "
       "(and name a label column with --label)\n"},
      {"a column of labels not named", "x,y,species\n0.1,0.2,setosa\n", {},
       ": the data has 3 inputs but the map has 2; column 3 ('species') holds 'setosa', not a number: "
       "name it with --label 'species' (or leave it out with --drop)\n"},
      {"a column of labels, no header", "0.1,iris setosa,0.2\n0.3,b,0.4\n", {},
       ": the data has 3 inputs but the map has 2; column 2 holds 'iris setosa', not a number: name it "
       "with --label '2' (or leave it out with --drop)\n"},
      {"too few inputs", "x\n0.1\n", {}, ": the data has 1 inputs but the map has 2\n"},
      {"a long field is quoted in part", "x,y\n0.1," + std::string(1000000, 'a') + "\n", {},
       ":2: column 2 ('y') holds 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...' (of 1000000 bytes), not a number\n"},
      {"column options on a data set", "[DataSet]\n[Rows = 0]\n[Inputs = 2]\n[Data]\n[~Data]\n[~DataSet]\n",
       {"--label", "1"},
       ": --label, --drop, --property, --header, --no-header and --delimiter are for delimited text, and the data is a "
       "dataset file\n"},
      {"a map for data", Fixture("map2x2.net"), {}, ": not data: a network file\n"},
      {"empty", "", {}, ": the data holds no rows\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in.csv"), c.text);
    std::vector<std::string> args{"@map.net", "@in.csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    // The file name is written out with Path here, as the message is compared whole and no '@'
    // substitution is done.
    EXPECT_EQ(o.err, "kartlo-inspect: " + Path("in.csv").string() + c.err);
  }
}

}  // namespace
